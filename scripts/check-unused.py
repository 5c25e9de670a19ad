#!/usr/bin/env python3
"""Lists the functions, members and enumerators that a header of
Zorla_Daziv/ declares and nothing names: no call, no address taken, no
emit or connect, no read, in the program, the tests or the benchmarks.
Exits 1 when it finds one, so a declaration left behind by a change fails
the check instead of waiting for a reader to trip on it.

The reading is lexical (comments and string literals out, braces tracked),
which is enough for this tree's style and keeps the check to about a second.
A name counts as used when it occurs anywhere but at a declaration of it
(a definition in a .cpp file is a declaration too). A plain-typed member
that is only ever assigned counts as unused as well.

Usage: scripts/check-unused.py [root]"""

import collections
import pathlib
import re
import sys

# Names found only through the meta-object system or another library's
# calls by name. Each needs its reason; nothing else goes here.
ALLOWED = {
    # Part of a file's identity, compared through the defaulted operator== and
    # filled by position.
    "modifiedNs",
    # Input mode 2 of the stored vncInputMode, read by number; it differs from
    # mode 1 by what it is not (view only, all keys).
    "shortcutsAlways",
}

SOURCE_FOLDERS = ("Zorla_Daziv", "tests", "bench", "packaging")
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "noexcept", "alignas",
    "static_assert", "requires", "operator", "template", "explicit", "catch", "throw", "new", "delete",
    "typeid", "co_await", "co_return", "const_cast", "static_cast", "dynamic_cast", "reinterpret_cast",
    "defined", "__attribute__", "asm", "using",
}
# Member types whose value does nothing while it is not read.
PLAIN_TYPES = re.compile(
    r"^(?:bool|int|unsigned|double|float|qint64|quint64|qint32|quint32|qsizetype|size_t|qreal|"
    r"QString|QStringList|QByteArray|QDateTime|QUrl|std::chrono::\w+)$")

TOKEN = re.compile(
    r'R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)"'  # raw string
    r'|"(?:\\.|[^"\\\n])*"'                           # string
    r"|'(?:\\.|[^'\\\n])+'"                           # character
    r"|//[^\n]*"                                      # line comment
    r"|/\*(?:.|\n)*?\*/"                              # block comment
    r"|^[ \t]*#(?:\\\n|[^\n])*"                       # preprocessor line
    , re.MULTILINE)
IDENT = re.compile(r"[A-Za-z_]\w*")


def stripped(text):
    """The code without comments, literals and preprocessor lines; line
    breaks kept so positions still tell lines apart."""

    def blank(match):
        s = match.group(0)
        if s.startswith('"') or s.startswith("R\""):
            return '""'
        if s.startswith("'"):
            return "' '"
        return "\n" * s.count("\n") if "\n" in s else " "

    return TOKEN.sub(blank, text)


SCOPE_HEAD = re.compile(r"(?:^|\b)(?:template\s*<.*>\s*)?(?:class|struct|union|namespace|enum)\b|\bextern\s*\"\"\s*$",
                        re.DOTALL)
ACCESS = re.compile(r"\b(?:public|protected|private)\b\s*(?:Q_SLOTS|Q_SIGNALS|slots|signals)?\s*:(?!:)|\bQ_SIGNALS\s*:|\bQ_SLOTS\s*:")


class Declarations:
    def __init__(self):
        self.functions = collections.defaultdict(list)   # name -> [(file, line, overrides)]
        self.members = collections.defaultdict(list)     # name -> [(file, line, type, initialised)]
        self.enumerators = collections.defaultdict(list) # name -> [(file, line)]
        self.sites = collections.Counter()               # name -> occurrences that declare it


def scan(path, code, found, record):
    """Walks one file's stripped code, counting the occurrences that declare
    a name, and (for headers, `record`) remembering what is declared."""
    i = 0
    n = len(code)
    # Each open brace: "scope" (namespace, class), "enum", "body" (a
    # function's or an initialiser) or "inner" (within a body).
    stack = []
    statement_start = 0

    def line_of(pos):
        return code.count("\n", 0, pos) + 1

    def in_scope():
        return all(kind == "scope" for kind in stack)

    def finish_statement(end):
        text = code[statement_start:end]
        text = ACCESS.sub(" ", text)
        declare_statement(text, statement_start)

    def declare_statement(text, start, brace=False):
        body = text.strip()
        if not body:
            return
        paren = body.find("(")
        if paren >= 0:
            head = body[:paren].rstrip()
            m = re.search(r"(~?[A-Za-z_]\w*)$", head)
            if not m:
                return
            name = m.group(1)
            before = head[: m.start()].rstrip()
            if name in KEYWORDS or name.isupper() or name.startswith("~") or before.endswith("operator"):
                return
            if "=" in head.split("<")[0] and not head.rstrip().endswith("operator"):
                # A variable initialised from a call: `auto x = f(…)`.
                return
            found.sites[name] += 1
            # A call's result (`Foo::bar(…)` at namespace scope) declares nothing.
            if record and before and not before.endswith("::"):
                overrides = bool(re.search(r"\boverride\b|\bfinal\b", body))
                found.functions[name].append((path, line_of(start + text.find(name)), overrides))
            return
        # A data member or variable: the identifier before `=`, `{`, `[`, `:` or the end.
        if re.match(r"\s*(?:using|typedef|friend|template|static_assert|Q_\w+|enum|class|struct|namespace)\b", body):
            return
        decl = re.split(r"=|\[|(?<!:):(?!:)", body, maxsplit=1)[0].rstrip()
        m = re.search(r"([A-Za-z_]\w*)$", decl)
        if not m or len(decl.split()) < 2 and "<" not in decl and "*" not in decl and "&" not in decl:
            return
        name = m.group(1)
        if name in KEYWORDS:
            return
        found.sites[name] += 1
        if record:
            type_text = re.sub(r"\b(?:static|const|constexpr|inline|mutable|volatile)\b", "", decl[: m.start()]).strip()
            initialised = brace or body[m.end():].lstrip().startswith(("=", "{"))
            found.members[name].append((path, line_of(start + text.find(name)), type_text, initialised))

    while i < n:
        c = code[i]
        if c == "{":
            head = ACCESS.sub(" ", code[statement_start:i])
            if in_scope():
                if re.search(r"\benum\b", head):
                    kind = "enum"
                elif SCOPE_HEAD.search(head) and "(" not in head and "=" not in head:
                    kind = "scope"
                else:
                    kind = "body"
                    declare_statement(head, statement_start, brace=True)
            else:
                kind = "inner"
            stack.append(kind)
            i += 1
            if kind in ("scope",):
                statement_start = i
            if kind == "enum":
                close = matching(code, i - 1)
                for part in code[i:close].split(","):
                    m = re.match(r"\s*([A-Za-z_]\w*)", part)
                    if m:
                        found.sites[m.group(1)] += 1
                        if record:
                            found.enumerators[m.group(1)].append((path, line_of(i + code[i:close].find(m.group(1)))))
                stack.pop()
                i = close + 1
                statement_start = i
            elif kind in ("body", "inner"):
                close = matching(code, i - 1)
                i = close + 1
                stack.pop()
                if kind == "body":
                    # A function body ends its statement; an initialiser does not.
                    rest = code[i:].lstrip()
                    if not rest.startswith((";", ",")):
                        statement_start = i
            continue
        if c == "}":
            if stack:
                stack.pop()
            i += 1
            statement_start = i
            continue
        if c == ";":
            if in_scope():
                finish_statement(i)
            i += 1
            statement_start = i
            continue
        if c == ":" and in_scope():
            label = ACCESS.search(code, statement_start, i + 1)
            if label and label.end() == i + 1:
                i += 1
                statement_start = i
                continue
        i += 1


def matching(code, open_pos):
    depth = 0
    for j in range(open_pos, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code) - 1


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    files = []
    for folder in SOURCE_FOLDERS:
        base = root / folder
        if base.is_dir():
            files += [p for p in base.rglob("*") if p.suffix in (".h", ".cpp") and p.is_file()]
    uses = collections.Counter()
    writes = collections.Counter()
    found = Declarations()
    for path in sorted(files):
        code = stripped(path.read_text(encoding="utf-8", errors="replace"))
        uses.update(IDENT.findall(code))
        for m in re.finditer(r"\b(m_\w+)\b(\s*(?:=(?!=)|\(|\{))?", code):
            if m.group(2):
                writes[m.group(1)] += 1
        relative = path.relative_to(root)
        own = relative.parts[0] == "Zorla_Daziv" and path.suffix == ".h"
        scan(str(relative), code, found, own)

    unused = []
    for name, places in found.functions.items():
        if name in ALLOWED or all(overrides for _, _, overrides in places):
            continue
        if uses[name] - found.sites[name] <= 0:
            for file, line, _ in places:
                unused.append((file, line, f"function {name}"))
    for name, places in found.members.items():
        if name in ALLOWED:
            continue
        named = uses[name] - found.sites[name]
        plain = all(PLAIN_TYPES.match(t) for _, _, t, _ in places)
        # Reads: what is neither an assignment nor the bare declaration.
        bare = sum(1 for _, _, _, initialised in places if not initialised)
        reads = uses[name] - writes[name] - bare
        only_written = name.startswith("m_") and plain and reads <= 0
        if named <= 0 or only_written:
            for file, line, _, _ in places:
                unused.append((file, line, f"member {name}" + (" (only assigned)" if named > 0 else "")))
    for name, places in found.enumerators.items():
        if name in ALLOWED:
            continue
        if uses[name] - found.sites[name] <= 0:
            for file, line in places:
                unused.append((file, line, f"enumerator {name}"))

    for file, line, what in sorted(unused):
        print(f"{file}:{line}: {what} is declared and named nowhere else")
    if unused:
        print(f"{len(unused)} unused declaration(s): remove them, or name the reason in ALLOWED "
              f"of {pathlib.Path(__file__).name}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
