#!/usr/bin/env python3
"""Holds the class names of Zorla_Daziv/ to the words ARCHITECTURE.md
explains at its top ("## Words"):

- every class called ...Service has its row in the table of the runtime's
  ...Service classes, so a reader never meets one the list does not explain;
- an acronym is spelled as Qt spells it (Http, Ssh, Api) except in the names
  the product's design gave, which keep their spelling and are listed there;
- "hold" and "held" name two things only: a held process (HeldProcess) and
  the holder of a port (PortHolder). No other name in the code (a class, a
  function, a variable, a member) uses either word, so a reader who meets
  one knows which of the two it is.

Exits 1 and names each class or name that breaks a rule.

Usage: scripts/check-names.py [root]"""

import pathlib
import re
import sys

ACRONYMS = re.compile(r"(HTTP|SSH|API|URL|JSON)(?=[A-Z][a-z]|s?[A-Z]|s?$)")

# Comments and literals say what they like; only the code's own names count.
NOT_CODE = re.compile(r"//[^\n]*|/\*.*?\*/|R\"(\w*)\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
HOLD = re.compile(r"hold|held", re.I)
# Words that only look alike, and std::holds_alternative.
LOOKALIKES = re.compile(r"placeholder|threshold|holds_alternative", re.I)
# The two concepts, in full ...
CONCEPTS = re.compile(r"heldprocess|portholder", re.I)
# ... and the short names they go by where the type says which one is meant.
CONCEPT_SHORT = {"held", "holds", "holder", "holders", "stopHeld", "serviceHolding"}


def words_section(text):
    start = text.index("## Words")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    words = words_section((root / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    explained = set(re.findall(r"^\| `(\w+Service)` \|", words, re.M))
    kept = set(re.findall(r"`(\w+)`", words))

    classes = {}
    for header in sorted((root / "Zorla_Daziv").rglob("*.h")):
        for name in re.findall(r"^(?:class|struct) (\w+)\b(?!;)", header.read_text(encoding="utf-8"), re.M):
            classes.setdefault(name, header.relative_to(root))

    problems = []
    holds = {}
    for source in sorted((root / "Zorla_Daziv").rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        code = NOT_CODE.sub(" ", source.read_text(encoding="utf-8"))
        for name in re.findall(r"\b\w*(?:hold|held)\w*", code, re.I):
            holds.setdefault(name, source.relative_to(root))
    for name, where in sorted(holds.items()):
        if name in CONCEPT_SHORT or not HOLD.search(CONCEPTS.sub("", LOOKALIKES.sub("", name))):
            continue
        problems.append(f"{where}: {name} says hold or held, which here names a held process or a port's holder "
                        "only: give it a word of its own")
    for name, where in sorted(classes.items()):
        if name.endswith("Service") and name not in explained:
            problems.append(f"{where}: {name} is not in the list of ...Service classes of ARCHITECTURE.md: "
                            "name it after what it does, or add its row")
        if ACRONYMS.search(name) and name not in kept:
            problems.append(f"{where}: {name} spells an acronym in capitals: Qt's spelling is Http, Ssh, Api")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} name(s) to change", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
