#!/usr/bin/env python3
"""Checks language tables against Resources/l10n/en.json.

    scripts/check-l10n.py de            # one table, by code
    scripts/check-l10n.py path/ru.json  # one table, by path
    scripts/check-l10n.py --all         # every table
    scripts/check-l10n.py --plural ru 0 1 2 5 21   # which form a count takes
    scripts/check-l10n.py --english other/en.json de   # against another English
                                                       # (for the tables after it)

Reports invalid JSON, duplicate keys, non-text and empty values, missing and
extra keys, placeholders that differ from English, names and routes that must
stay as written, the counted forms a language needs, French punctuation
without its no-break space, units in Latin letters in languages written
in other scripts, known misreadings of a term ("Dismiss" as "ignore"), a
table's refused variants of its own words (one word per concept), "(s)"-style
alternatives where a count needs its counted forms, the program's identifiers
("ruleSkipped") in a text, two texts of one menu or row of buttons with the
same access key, a counted text that puts its number after a colon where its
language has forms, a ".one" that copies the other form, "them" in a language's
one text for every count, a name English sets apart in quotation marks that a
table leaves in the run of its sentence, and Korean particle alternatives.
Exits 1 on any problem. --all checks English too. The same rules are held by
tests/l10n (tst_Tables); keep both alike.
"""

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES = os.path.join(ROOT, "Resources", "l10n")
MISSING_MARKER = "__MISSING__"
CATEGORIES = ("zero", "one", "two", "few", "many")


# --- Counted forms --------------------------------------------------------
# Whole-number plural categories (CLDR) of the offered languages; a count is
# never fractional here, so only the rules for integers matter. Mirrors
# Zorla_Daziv/l10n/PluralRules.cpp.

def plural_category(code, n):
    if n < 0:
        return "other"
    lang = code.split("-")[0].lower()
    m10, m100 = n % 10, n % 100
    if lang in ("ja", "ko", "zh", "th", "vi", "id", "ms"):
        return "other"
    if lang in ("fr", "pt", "hi"):
        return "one" if n in (0, 1) else "other"
    if lang == "ar":
        if n == 0:
            return "zero"
        if n == 1:
            return "one"
        if n == 2:
            return "two"
        if 3 <= m100 <= 10:
            return "few"
        if 11 <= m100 <= 99:
            return "many"
        return "other"
    if lang == "he":
        return "one" if n == 1 else "two" if n == 2 else "other"
    if lang in ("ru", "uk"):
        if m10 == 1 and m100 != 11:
            return "one"
        if 2 <= m10 <= 4 and not 12 <= m100 <= 14:
            return "few"
        return "many"
    if lang == "pl":
        if n == 1:
            return "one"
        if 2 <= m10 <= 4 and not 12 <= m100 <= 14:
            return "few"
        return "many"
    if lang in ("cs", "sk"):
        return "one" if n == 1 else "few" if 2 <= n <= 4 else "other"
    if lang == "hr":
        if m10 == 1 and m100 != 11:
            return "one"
        if 2 <= m10 <= 4 and not 12 <= m100 <= 14:
            return "few"
        return "other"
    if lang == "lt":
        if 11 <= m100 <= 19:
            return "other"
        if m10 == 1:
            return "one"
        if m10 >= 2:
            return "few"
        return "other"
    if lang == "lv":
        if m10 == 0 or 11 <= m100 <= 19:
            return "zero"
        if m10 == 1:
            return "one"
        return "other"
    if lang == "sl":
        if m100 == 1:
            return "one"
        if m100 == 2:
            return "two"
        if m100 in (3, 4):
            return "few"
        return "other"
    if lang == "ro":
        if n == 1:
            return "one"
        if n == 0 or 1 <= m100 <= 19:
            return "few"
        return "other"
    if lang == "ga":
        if n == 1:
            return "one"
        if n == 2:
            return "two"
        if 3 <= n <= 6:
            return "few"
        if 7 <= n <= 10:
            return "many"
        return "other"
    if lang == "mt":
        if n == 1:
            return "one"
        if n == 2:
            return "two"
        if n == 0 or 3 <= m100 <= 10:
            return "few"
        if 11 <= m100 <= 19:
            return "many"
        return "other"
    # en, de, nl, sv, da, nb, no, fi, et, el, bg, hu, tr, es, it, ca and any
    # language not listed: one for 1.
    return "one" if n == 1 else "other"


SAMPLE = range(0, 1000)


def plural_categories(code):
    """The suffixed forms a language needs besides the base key ("other")."""
    found = {plural_category(code, n) for n in SAMPLE}
    return [c for c in CATEGORIES if c in found]


def single_number_category(code, category):
    """True when a category holds exactly one count (Arabic "two" is 2 only),
    so its text may spell the number out instead of showing %lld."""
    return sum(1 for n in SAMPLE if plural_category(code, n) == category) == 1


# --- Placeholders -----------------------------------------------------------
# Same reading as TextTemplate::placeholders: sorted "index:kind".

def placeholders(text):
    found = set()
    sequential = 0
    i = 0
    n = len(text)
    while True:
        i = text.find("%", i)
        if i < 0:
            break
        if i + 1 < n and text[i + 1] == "%":
            i += 2
            continue
        j = i + 1
        k = j
        while k < n and text[k].isdigit() and text[k].isascii():
            k += 1
        index = 0
        ok = True
        kind = None
        length = 0
        if k > j:
            index = int(text[j:k])
            if index <= 0:
                ok = False
            elif k >= n or text[k] != "$":
                kind, length = "text", k - i
            else:
                j = k + 1
        if ok and kind is None:
            if j < n and text[j] == "'":
                j += 1  # grouped in thousands
            if j < n and text[j] == ".":
                p = j + 1
                while p < n and text[p].isdigit() and text[p].isascii():
                    p += 1
                if p == j + 1:
                    ok = False
                j = p
            if ok:
                while j < n and text[j] in "hlqzjtL":
                    j += 1
                if j >= n:
                    ok = False
                else:
                    c = text[j]
                    if c in "@s":
                        kind = "text"
                    elif c in "diu":
                        kind = "integer"
                    elif c in "fFge":
                        kind = "decimal"
                    else:
                        ok = False
                    length = j + 1 - i
            if ok and index == 0:
                sequential += 1
                index = sequential
        if ok:
            found.add("%d:%s" % (index, kind))
            i += length
        else:
            i += 1
    return sorted(found)


# A count grouped in thousands (%'lld) is grouped in every language, and a
# port, process id or status (%lld) in none: the indexes of the grouped
# integer placeholders, in the same reading as placeholders().
INTEGER = re.compile(r"%%|%(?:(\d+)\$)?('?)(?:\.\d+)?[hlqzjtL]*([diu@sfFge])")


def grouped_integers(text):
    grouped = set()
    plain = set()
    sequential = 0
    for m in INTEGER.finditer(text):
        if m.group(0) == "%%":
            continue
        if m.group(1):
            index = int(m.group(1))
        else:
            sequential += 1
            index = sequential
        if m.group(3) in "diu":
            (grouped if m.group(2) else plain).add(index)
    return grouped, plain


def grouping_problems(key, text, english_text):
    english_grouped, english_plain = grouped_integers(english_text)
    grouped, plain = grouped_integers(text)
    if (english_grouped & plain) or (english_plain & grouped):
        return ["grouping: %s must write its counts as English does (%%'lld grouped, %%lld not)" % key]
    return []


# --- Names that stay as written ---------------------------------------------

PROTECTED = re.compile(
    r"Zorla Varuv|/v1/[A-Za-z0-9_/*.-]*|\$[A-Z][A-Z_]*|"
    r"(?<![\w.-])[A-Za-z0-9_-]+\.(?:ini|json|sh|log)(?![\w.-])|"
    r"\"terminal\.command\"|EADDRINUSE")

# Texts that are code, a number, an address or the product name.
SAME_AS_ENGLISH = (
    "app.title",
    "processFilters.searchPlaceholder",
    "serviceEditor.hostPlaceholder",
    "serviceEditor.iconPlaceholder",
    "serviceEditor.portPlaceholder",
    "streamRuleSandbox.presetEaddrinuse",
)


def protected_tokens(text):
    return sorted(set(m.group(0) for m in PROTECTED.finditer(text)))


# --- Wording rules that a machine can check ---------------------------------

# French puts a no-break space (U+00A0, or the narrow U+202F) before ":", ";",
# "?" and "!"; a plain space there lets the sign wrap onto a line of its own.
FRENCH_PUNCTUATION = re.compile(r"(?: [:;?!]|[^\s\u00a0\u202f][;?!])(?=\s|$)")

# Languages not written in Latin letters write their own unit after a number:
# Hindi "30 से.", Russian "30 с", not "30 s".
OWN_SCRIPT_UNITS = ("ar", "bg", "he", "hi", "ja", "ko", "ru", "th", "uk", "zh-Hans")
LATIN_UNIT = re.compile(r"%(?:\d+\$)?'?(?:lld|ld|d|@|\.\d+f)[ \u00a0\u202f]?(?:s|ms|sec|min|h|B|bytes?)(?!\w)")


# Words that say something else than the English term: "Dismiss" closes a
# banner, it does not ignore what it says; a rule's "Cooldown" is the pause
# between two firings, not a time spent waiting. Per English term, per
# language, what the translation must not read as.
MISREADINGS = {
    "dismiss": {
        "ar": "تجاهل", "fi": "ohita", "fr": "ignorer", "id": "abaikan", "it": "ignora",
        "nl": "negeren", "vi": "bỏ qua", "zh-Hans": "忽略", "he": "התעלמות",
    },
    "cooldown": {
        "el": "αναμονής", "et": "ooteaeg", "hu": "várakozási", "it": "attesa",
        "lt": "laukimo", "lv": "nogaidīšanas", "tr": "bekleme",
    },
    "destructive": {"fi": "puuttuva"},
    "degraded": {"zh-Hans": "性能下降"},
    "system default": {"pl": "domyślny systemu"},
    "force absence": {"ru": "вызвать"},
    "up to date": {"hi": "आप अद्यतन"},
    "service failed": {"hu": "sikertelen"},
    "recent log line": {"de": "'lld letzte"},
    "hung": {"tr": "lld işlemi"},
    "max per hour": {"ru": "раз в час", "uk": "частіше за годину"},
    "ends it": {"el": "τον τερματίζει"},
}

# One word per concept in a table: the word a table does not use for a
# concept it names elsewhere with another ("сервис", not "служба", except
# the support service).
OTHER_WORDS = {
    "ru": [(re.compile(r"служб\w*\b(?!\s+поддержк)", re.I), "сервис")],
    "uk": [(re.compile(r"служб\w*\b(?!\s+підтримк)", re.I), "сервіс")],
    "tr": [(re.compile(r"süreç", re.I), "işlem"),
           (re.compile(r"%(?:\d+\$)?'?lld (?:işlemi|bağlantı noktas)", re.I), "işlem (PID %lld), %lld numaralı")],
    "nl": [(re.compile(r"\bdienst(?:en)?\b", re.I), "service")],
    "es": [(re.compile(r"\bordenador\w*", re.I), "equipo")],
    "ro": [(re.compile(r"\bcomputer\w*", re.I), "calculator")],
    "el": [(re.compile(r"χιλ\.\s*δευτ", re.I), "ms")],
    "id": [(re.compile(r"%(?:\d+\$)?'?(?:lld|@) d\b", re.I), "dtk")],
    "mt": [(re.compile(r"(?-i:\bDEFAULT\b)", re.I), "PREDEFINIT")],
    "he": [(re.compile(r"פורט"), "פתחה"), (re.compile(r"בתים"), "בייט")],
    "pt": [(re.compile(r"gestor de pacotes"), "gerenciador de pacotes")],
    "th": [(re.compile(r"โปรเซส"), "โพรเซส")],
}

# The register a table speaks in: Spanish and Italian say "tú"/"tu", Dutch
# "je"; the forms of the other register a table must not hold.
OTHER_REGISTER = {
    "es": re.compile(r"\b(?:usted(?:es)?|revise|vuelva|su gestor|deténgal[oa]s?)\b", re.I),
    "it": re.compile(r"\b(?:voi|vostr[oaie]|guardate|avviatelo)\b", re.I),
    "nl": re.compile(r"\buw\b", re.I),
    "ca": re.compile(r"\b(?:vols|pots)\b", re.I),
}

# French and Italian write the typographic apostrophe (’); a straight one
# is only the grouping flag of a count (%'lld).
TYPOGRAPHIC_APOSTROPHE = ("fr", "it")
STRAIGHT_APOSTROPHE = re.compile(r"(?<![%$])'")


# A count's noun has its counted forms ("%lld service", "%lld services"), not
# both at once: "service(s)", "Dienst(e)", "servizio/i", "vez/veces". The
# Hungarian article "a(z)" and the Korean particles "이(가)" are no counts.
LETTER = "A-Za-z\u00c0-\u024f\u0370-\u03ff\u0400-\u04ff"
LOWER = "a-z\u00df-\u00ff"
ALTERNATIVES = re.compile(
    r"(?<![{0}])(?![Aa]\(z\))[{0}]+\([{0}]{{1,3}}\)|(?<![\w%/])[{0}]{{3,}}/[{1}]{{1,2}}(?![\w/])".format(LETTER, LOWER))
# "vez/veces", "fraværsregel/regler": a word, a slash and another form of it.
WORD_PAIR = re.compile(r"(?<![\w/])([{0}]+)/([{0}]+)(?![\w/])".format(LETTER))


def alternatives(text):
    found = ALTERNATIVES.search(text)
    if found:
        return found.group(0)
    for m in WORD_PAIR.finditer(text):
        first, second = m.group(1), m.group(2)
        same_start = len(second) > len(first) and first[:2].lower() == second[:2].lower()
        if same_start or (len(second) >= 4 and second[:4].lower() in first.lower()):
            return m.group(0)
    return None


# The program's own identifiers ("ruleSkipped", "healthCheckFailed") are
# never shown: a word in lower camel case is one, but for these names and
# Irish words after an initial mutation ("nGearrthaisce", "bhFeidhm").
IDENTIFIER = re.compile(r"(?<![\w$%./-])([a-z]+)[A-Z][A-Za-z]*(?![\w./-])")
NAMES_IN_CAMEL_CASE = ("macOS", "dBm", "kB")
IRISH_MUTATIONS = ("n", "t", "h", "bh", "mb", "gc", "nd", "bp", "dt", "ng")


def form_problems(code, key, text):
    problems = []
    found = alternatives(text)
    if found:
        problems.append("alternatives: %s writes \"%s\"; give it counted forms" % (key, found))
    for m in IDENTIFIER.finditer(text):
        if m.group(0) in NAMES_IN_CAMEL_CASE or (code == "ga" and m.group(1) in IRISH_MUTATIONS):
            continue
        problems.append("identifier: %s shows \"%s\"" % (key, m.group(0)))
        break
    return problems


def misreadings(code, key, text, english_text):
    problems = []
    for term, words in sorted(MISREADINGS.items()):
        word = words.get(code)
        if word and term in english_text.lower() and word in text.lower():
            problems.append("misread: %s says \"%s\" for %s" % (key, word, term))
    return problems


def wording_problems(code, key, text, english_text=""):
    problems = misreadings(code, key, text, english_text)
    problems.extend(form_problems(code, key, text))
    if code.split("-")[0] == "fr" and FRENCH_PUNCTUATION.search(text):
        problems.append("punctuation: %s needs a no-break space before \"%s\"" % (
            key, FRENCH_PUNCTUATION.search(text).group(0)[-1]))
    if code in OWN_SCRIPT_UNITS and LATIN_UNIT.search(text):
        problems.append("latin unit: %s writes \"%s\"" % (key, LATIN_UNIT.search(text).group(0)))
    for pattern, word in OTHER_WORDS.get(code, []):
        found = pattern.search(text)
        if found:
            problems.append("other word: %s says \"%s\" where the table says \"%s\"" % (key, found.group(0), word))
    if code in OTHER_REGISTER and OTHER_REGISTER[code].search(text):
        problems.append("register: %s says \"%s\"" % (key, OTHER_REGISTER[code].search(text).group(0)))
    if code in TYPOGRAPHIC_APOSTROPHE and STRAIGHT_APOSTROPHE.search(text):
        problems.append("apostrophe: %s needs \u2019, not '" % key)
    return problems


# --- Counted texts and names in sentences ---------------------------------

# A language with a form for a count says the number inside its sentence
# ("3 раза подряд", "5 раз подряд"), not after a colon ("подряд, раз: 3").
COUNT_AFTER_COLON = re.compile(r"[:\uff1a][ \u00a0\u202f]*%(?:1\$)?'?(?:lld|ld|d)")

# A language with one text for every count words it so that it fits one too:
# no "them" or "these" in it.
PLURAL_WORDS = {
    "zh-Hans": re.compile(r"它们|这些|那些"),
    "vi": re.compile(r"\b(?:chúng|những|các)\b", re.I),
    "ja": re.compile(r"それら"),
    "ko": re.compile(r"그것들"),
    "id": re.compile(r"\bmereka\b", re.I),
    "ms": re.compile(r"\bmereka\b", re.I),
    "th": re.compile(r"พวกมัน|เหล่านี้|เหล่านั้น"),
}

# Counted texts whose one form rightly reads as the other form: Hungarian and
# Turkish keep a noun singular after every number, Maltese from eleven on;
# elsewhere a word has one form for both ("fois", "-mal", "Zeichen", "rida",
# "सेकंड").
SINGULAR_AFTER_NUMBERS = ("hu", "tr", "mt")
_CHARACTERS, _MATCHES = "developerAPIs.charactersCount", "processFilters.matchCount"
_HEALTH = ("engineTrigger.healthCheckFailed", "streamRules.trigger.healthCheckFailed")
_LINES = ("logs.linesCopied", "logs.linesCount", "scriptViewer.linesCount")
SAME_FORMS = {
    "da": (_CHARACTERS, _MATCHES, "streamRuleSandbox.consecutiveFailures"),
    "nb": (_CHARACTERS, _MATCHES, "streamRuleSandbox.consecutiveFailures"),
    "de": (_CHARACTERS, _MATCHES) + _HEALTH,
    "hi": (_CHARACTERS, _MATCHES, "supportEmail.rateLimited") + _HEALTH,
    "sv": (_CHARACTERS,),
    "fr": _HEALTH,
    "nl": _HEALTH,
    "ru": _HEALTH,
    "sl": _HEALTH,
    "et": _LINES,
    "ga": _LINES + ("streamRuleSandbox.entriesCount", "timeline.eventsCount"),
}

# How each language sets a name apart in a sentence: its own quotation marks.
# French puts a no-break space inside its guillemets.
QUOTES = {
    "ar": ("«", "»"), "bg": ("„", "“"), "ca": ("«", "»"), "cs": ("„", "“"), "da": ("“", "”"),
    "de": ("„", "“"), "el": ("«", "»"), "en": ("“", "”"), "es": ("«", "»"), "et": ("„", "“"),
    "fi": ("”", "”"), "fr": ("«\u00a0", "\u00a0»"), "ga": ("“", "”"), "he": ("„", "”"), "hi": ("“", "”"),
    "hr": ("„", "”"), "hu": ("„", "”"), "id": ("“", "”"), "it": ("«", "»"), "ja": ("「", "」"),
    "ko": ("“", "”"), "lt": ("„", "“"), "lv": ("“", "”"), "ms": ("“", "”"), "mt": ("“", "”"),
    "nb": ("«", "»"), "nl": ("‘", "’"), "pl": ("„", "”"), "pt": ("“", "”"), "ro": ("„", "”"),
    "ru": ("«", "»"), "sk": ("„", "“"), "sl": ("»", "«"), "sv": ("”", "”"), "th": ("“", "”"),
    "tr": ("“", "”"), "uk": ("«", "»"), "vi": ("“", "”"), "zh-Hans": ("“", "”"),
}
ENGLISH_QUOTED = re.compile(r"“([^”]*)”")
ONE_PLACEHOLDER = re.compile(r"%(?:\d+\$)?@")

# Korean writes a sentence that needs no choice of particle after a name or
# a number, rather than both ("을(를)", "이(가)", "(으)로").
KOREAN_PARTICLE = re.compile(r"\((?:이|가|을|를|은|는|과|와|으)\)")


def quote_problems(code, key, text, english_text):
    """A name English sets apart in quotation marks is set apart in the
    translation too, in the marks of its language."""
    opening, closing = QUOTES.get(code, QUOTES["en"])
    normalized = text.replace("\u202f", "\u00a0")
    quoted = ENGLISH_QUOTED.findall(english_text)
    for name in quoted:
        if ONE_PLACEHOLDER.fullmatch(name) and opening + name + closing not in normalized:
            return ["quotes: %s must set %s apart as %s%s%s" % (key, name, opening, name, closing)]
    found = normalized.count(opening) // (2 if opening == closing else 1)
    if found < len(quoted):
        return ["quotes: %s sets fewer names apart than English, in %s…%s" % (key, opening, closing)]
    return []


def counted_problems(code, key, text, forms):
    """Wording of a counted text (its base key or one of its forms)."""
    if forms and COUNT_AFTER_COLON.search(text):
        return ["count after colon: %s writes \"%s\"; say the number in the sentence, with its form" % (
            key, COUNT_AFTER_COLON.search(text).group(0))]
    if not forms and code in PLURAL_WORDS and PLURAL_WORDS[code].search(text):
        return ["plural word: %s says \"%s\" in its one text for every count" % (
            key, PLURAL_WORDS[code].search(text).group(0))]
    return []


def has_words(text):
    """Whether a text says more than its values ("%lld" alone needs no forms)."""
    return any(c.isalpha() for c in INTEGER.sub("", text))


def same_form_problems(code, table, english, counted, forms):
    """A ".one" that copies the other form where English tells them apart."""
    if "one" not in forms or code in SINGULAR_AFTER_NUMBERS:
        return []
    problems = []
    for base in counted:
        one = base + ".one"
        if english[one] == english[base] or base in SAME_FORMS.get(code, ()):
            continue
        text = table.get(one)
        if isinstance(text, str) and text == table.get(base) and has_words(text):
            problems.append("same forms: %s is its other form's text" % one)
    return problems


# --- Access keys -----------------------------------------------------------
# Texts shown together, in one menu or one row of buttons: no two may take the
# same access key ("&K"), else pressing it only moves between them.

SHOWN_TOGETHER = (
    ("qtText.undo", "qtText.redo", "qtText.cut", "qtText.copy", "qtText.copyLinkLocation",
     "qtText.paste", "qtText.delete", "qtText.selectAll"),
    ("common.ok", "common.cancel", "common.close", "common.save", "qtText.yes", "qtText.no",
     "qtText.open", "qtText.discard", "qtText.apply"),
)
ACCESS_KEY = re.compile(r"&(.)")


def access_key(text):
    found = ACCESS_KEY.search(text.replace("&&", ""))
    return found.group(1).lower() if found else None


def access_key_problems(table):
    problems = []
    for group in SHOWN_TOGETHER:
        taken = {}
        for key in group:
            text = table.get(key)
            letter = access_key(text) if isinstance(text, str) else None
            if not letter:
                continue
            if letter in taken:
                problems.append("access key: %s takes \"%s\" as %s does" % (key, letter, taken[letter]))
            else:
                taken[letter] = key
    return problems


# --- The check -------------------------------------------------------------

def counted_base(key, english):
    """The base key when `key` is a counted form ("x.few" of "x"), else None."""
    base, _, suffix = key.rpartition(".")
    if suffix in CATEGORIES and base in english and (base + ".one") in english:
        return base, suffix
    return None


def check_table(code, raw, english):
    """Problems of one table's text (a list of strings, empty when fine)."""
    problems = []
    duplicates = []

    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                duplicates.append(k)
            seen[k] = v
        return seen

    try:
        table = json.loads(raw, object_pairs_hook=no_duplicates)
    except ValueError as error:
        return ["invalid JSON: %s" % error]
    if not isinstance(table, dict):
        return ["invalid JSON: the table must be one object"]
    for k in sorted(set(duplicates)):
        problems.append("duplicate key: %s" % k)

    needed_forms = plural_categories(code)
    counted = sorted(k[:-4] for k in english if k.endswith(".one") and k[:-4] in english)
    expected = {}
    for key, text in english.items():
        hit = counted_base(key, english)
        if hit:
            continue
        expected[key] = text
    for base in counted:
        for form in needed_forms:
            expected[base + "." + form] = english.get(base + "." + form, english[base])

    for key in sorted(expected):
        if key not in table:
            problems.append("missing: %s" % key)
    for key in sorted(table):
        if key not in expected:
            hit = counted_base(key, english)
            if hit:
                problems.append("extra: %s (%s has no \"%s\" form; it needs: %s)" % (
                    key, code, hit[1], ", ".join(needed_forms) or "only the base key"))
            else:
                problems.append("extra: %s (not in en.json)" % key)

    for key in sorted(table):
        if key not in expected:
            continue
        value = table[key]
        english_text = expected[key]
        if not isinstance(value, str):
            problems.append("not text: %s" % key)
            continue
        if value == MISSING_MARKER or (not value.strip() and english_text.strip()):
            problems.append("empty: %s" % key)
            continue
        want = placeholders(english_text)
        have = placeholders(value)
        hit = counted_base(key, english)
        if have != want and hit and single_number_category(code, hit[1]):
            # "سطران" for two lines: the count may be written out.
            want = [p for p in want if p != "1:integer"]
        if have != want:
            problems.append("placeholders: %s has %s, English has %s" % (
                key, " ".join(have) or "none", " ".join(want) or "none"))
        problems.extend(grouping_problems(key, value, english_text))
        for token in protected_tokens(english_text):
            if token not in value:
                problems.append("changed name: %s must keep %s" % (key, token))
        if key in SAME_AS_ENGLISH and value != english_text:
            problems.append("changed: %s must stay %r" % (key, english_text))
        problems.extend(wording_problems(code, key, value, english_text))
        problems.extend(quote_problems(code, key, value, english_text))
        if code == "ko" and KOREAN_PARTICLE.search(value):
            problems.append("particle: %s writes \"%s\"; word it so that no particle is chosen" % (
                key, KOREAN_PARTICLE.search(value).group(0)))
        if hit or key in counted:
            problems.extend(counted_problems(code, key, value, needed_forms))
    problems.extend(same_form_problems(code, table, english, counted, needed_forms))
    problems.extend(access_key_problems(table))
    return problems


def load_english(path=None):
    with open(path or os.path.join(TABLES, "en.json"), encoding="utf-8") as f:
        return json.load(f)


def table_path(arg):
    if arg.endswith(".json") or os.sep in arg:
        return arg, os.path.basename(arg)[:-5]
    return os.path.join(TABLES, arg + ".json"), arg


def main(argv):
    if len(argv) >= 3 and argv[1] == "--plurals":
        # Every code's form of 0..N, one "code n -> category" a line.
        for code in argv[3:]:
            for n in range(int(argv[2]) + 1):
                print("%s %d -> %s" % (code, n, plural_category(code, n)))
        return 0
    if len(argv) >= 3 and argv[1] == "--plural":
        code = argv[2]
        print("%s needs: %s (base key = other)" % (code, ", ".join(plural_categories(code)) or "only the base key"))
        for n in argv[3:]:
            print("%s -> %s" % (n, plural_category(code, int(n))))
        return 0
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 2
    english = load_english()
    if argv[1] == "--all":
        # English too: its own texts follow the wording rules.
        paths = [table_path(f[:-5]) + (english,) for f in sorted(os.listdir(TABLES)) if f.endswith(".json")]
    else:
        # Each --english applies to the tables named after it.
        paths = []
        arguments = iter(argv[1:])
        for argument in arguments:
            if argument == "--english":
                english = load_english(next(arguments, None))
            else:
                paths.append(table_path(argument) + (english,))
    failed = False
    for path, code, english in paths:
        try:
            with open(path, "rb") as f:
                raw = f.read().decode("utf-8")
        except (OSError, UnicodeDecodeError) as error:
            print("%s: cannot read: %s" % (code, error))
            failed = True
            continue
        problems = check_table(code, raw, english)
        if problems:
            failed = True
            print("%s: %d problem(s)" % (code, len(problems)))
            for p in problems:
                print("  " + p)
        else:
            print("%s: OK" % code)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
