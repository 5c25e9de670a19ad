#!/usr/bin/env python3
"""Holds the class names of Zorla_Daziv/ to the words ARCHITECTURE.md
explains at its top ("## Words"):

- every class called ...Service has its row in the table of the runtime's
  ...Service classes, so a reader never meets one the list does not explain;
- an acronym is spelled as Qt spells it (Http, Ssh, Api) except in the names
  the product's design gave, which keep their spelling and are listed there.

Exits 1 and names each class that breaks either rule.

Usage: scripts/check-names.py [root]"""

import pathlib
import re
import sys

ACRONYMS = re.compile(r"(HTTP|SSH|API|URL|JSON)(?=[A-Z][a-z]|s?[A-Z]|s?$)")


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
