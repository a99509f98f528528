#!/usr/bin/env python3
"""Every interface text key the code looks up must be in resources/texts/en.json.

The keys are found in the sources under src/:
- string literals handed to `localizedString` (also inside a `?:` choice);
- string literals handed to a function or lambda that passes one of its parameters to
  `localizedString` (the small text helpers of many files, menu-item builders, alert helpers);
- the string literals of a table (an array or an initializer list) whose entries reach
  `localizedString` by index or lookup (`localizedString(titles[tag])`, `names.value(type)`),
  and the keys of `{number, "key"}` tables such as the main menu's title table.

    text_keys_check.py SOURCE_ROOT          fails listing the missing keys
    text_keys_check.py SOURCE_ROOT --list   prints every key found, one per line
"""
import json
import os
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
LOOKUP = "localizedString"


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_comments(code):
    # Keeps string literals; drops // and /* */ comments.
    out, i, n = [], 0, len(code)
    while i < n:
        if code.startswith("//", i):
            j = code.find("\n", i)
            i = n if j < 0 else j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif code[i] == '"':
            m = LITERAL.match(code, i)
            if not m:
                out.append(code[i])
                i += 1
                continue
            out.append(m.group(0))
            i = m.end()
        elif code[i] == "'":
            j = i + 1
            while j < n and code[j] != "'":
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        else:
            out.append(code[i])
            i += 1
    return "".join(out)


def call_arguments(code, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the end index."""
    depth, i, start, args = 0, open_paren, open_paren + 1, []
    while i < len(code):
        c = code[i]
        if c == '"':
            m = LITERAL.match(code, i)
            i = m.end() if m else i + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:i])
                return args, i
        elif c == "," and depth == 1:
            args.append(code[start:i])
            start = i + 1
        i += 1
    return args, i


def literals(text):
    """The string literals of the text; adjacent literals are one, as the compiler joins them."""
    found, last_end = [], None
    for m in LITERAL.finditer(text):
        if last_end is not None and not text[last_end:m.start()].strip():
            found[-1] += unescape(m.group(1))
        else:
            found.append(unescape(m.group(1)))
        last_end = m.end()
    return found


def calls(code, name):
    for m in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"\s*\(", code):
        yield call_arguments(code, m.end() - 1)[0]


PARAMS = re.compile(r"(?:const\s+char\s*\*|const\s+QString\s*&|QString|const\s+QString)\s*(\w+)")


def functions(code):
    """(name, parameter names, body) of the functions and lambdas of the file."""
    pattern = re.compile(r"(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?\(((?:[^()]|\([^()]*\))*)\)\s*(?:const\s*)?(?:->\s*[\w:<>*& ]+)?\{")
    for m in pattern.finditer(code):
        name, params = m.group(1), m.group(2)
        if name in ("if", "for", "while", "switch", "catch", "return"):
            continue
        names = []
        for p in params.split(","):
            pm = PARAMS.search(p)
            names.append(pm.group(1) if pm else None)
        depth, i = 0, m.end() - 1
        while i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        yield name, names, code[m.end():i]


def find_wrappers(code, known):
    """Functions and lambdas that hand one of their parameters to localizedString, directly or
    through another such function: {name: index}."""
    wrappers = {}
    funcs = list(functions(code))
    # Members of a record that reach localizedString (localizedString(spec.title)): a function
    # that stores a parameter into such a member hands it on too.
    members = set(re.findall(LOOKUP + r"\(\s*\w+(?:\.|->)(\w+)\s*\)", code))
    changed = True
    while changed:
        changed = False
        lookups = dict(known)
        lookups.update(wrappers)
        lookups[LOOKUP] = 0
        for name, names, body in funcs:
            if name in wrappers:
                continue
            for index, param in enumerate(names):
                if not param:
                    continue
                used = any(re.search(r"(?:\.|->)" + m + r"\s*=\s*" + param + r"\s*;", body) for m in members)
                for callee, at in lookups.items():
                    if used:
                        break
                    for args in calls(body, callee):
                        if len(args) > at and re.search(r"(?<![\w.>])" + param + r"\b(?!\s*\()", args[at]):
                            used = True
                            break
                    if used:
                        break
                if used:
                    wrappers[name] = index
                    changed = True
                    break
    return wrappers


def table_literals(code, name):
    """Literals of the initializer of a table named `name` in the file."""
    found = []
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*(?:\[\s*\w*\s*\])?\s*(?:=\s*)?\{", code):
        args, _ = call_arguments(code, m.end() - 1)
        for arg in args:
            found += literals(arg)
    return found


# Keys made at run time from a literal and .arg(...): the values they are made with.
BUILT = {
    "Heading %1": ["1", "2", "3", "4", "5", "6"],
    "Preferences/Extension/ExeItem-%1": ["1", "2", "3"],
    "Edit selected %1 theme": ["dark", "light"],
    "Rename selected %1 theme": ["dark", "light"],
    "New %1 theme by selected theme": ["dark", "light"],
    "Import %1 theme...": ["dark", "light"],
    "Delete selected %1 theme": ["dark", "light"],
    # The theme editor's rows: the colour keys and the style elements of an editor theme.
    "theme-%1": ["editor-color", "editor-bgColor", "editor-currentLineBgColor", "editor-caretColor",
                 "editor-selectionColor", "editor-selectionBgColor", "app-2col-bgColor", "app-outlineView-bgColor",
                 "app-tab-bgColor", "app-tab-borderColor", "app-icon-color", "app-group-color", "app-group-bgColor",
                 "app-row-bgColor", "app-row-selected-bgColor", "app-row-separator-color", "app-row-icon-color",
                 "app-row-title-color", "app-row-content-color", "app-row-info-color", "h1", "h2", "h3", "h4",
                 "h5", "h6", "emph", "strong", "underline", "strikethrough", "link", "linkLink", "image",
                 "footnoteRef", "footnoteDef", "hr", "quote", "ol", "ul", "inlineHTML", "blockHTML", "table",
                 "inlineCode", "blockCode", "codeblock-number", "codeblock-string", "codeblock-character",
                 "codeblock-keyword", "codeblock-attribute", "codeblock-preprocessor", "codeblock-comment"],
}
UNKNOWN_BUILT = set()


def argument_keys(code, argument):
    lits = literals(argument)
    if lits:
        # A text made only of placeholders is a message being put together, not a key.
        lits = [k for k in lits if re.sub(r"%\d|%@|\s", "", k)]
        if re.search(r'"\s*\)?\s*\.arg\(', argument) and len(lits) == 1:
            if lits[0] in BUILT:
                return [lits[0].replace("%1", v) for v in BUILT[lits[0]]]
            UNKNOWN_BUILT.add(lits[0])
        return lits
    inner = re.sub(r"^\s*(?:QString::fromLatin1|QString::fromUtf8|QStringLiteral|QLatin1String)\s*\(", "", argument)
    # A table entry: titles[tag], names.value(type).
    m = re.match(r"\s*(\w+)\s*(?:\[|\.value\(|\.at\()", inner)
    if m:
        return table_literals(code, m.group(1))
    # A loop over a list of literals: for (const char *title : {"A", "B"}).
    m = re.match(r"\s*(\w+)\s*\)?\s*$", inner)
    if m:
        found = []
        for loop in re.finditer(r"for\s*\([^:;()]*\b" + m.group(1) + r"\s*:\s*\{", code):
            args, _ = call_arguments(code, loop.end() - 1)
            for arg in args:
                found += literals(arg)
        return found
    return []


def keys_of_file(code, wrappers):
    keys = set()
    lookups = dict(wrappers)
    lookups[LOOKUP] = 0
    for name, index in lookups.items():
        for args in calls(code, name):
            if len(args) > index:
                keys.update(argument_keys(code, args[index]))
    return keys


def main():
    root = sys.argv[1]
    listing = "--list" in sys.argv[2:]
    sources = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for f in files:
            if f.endswith((".cpp", ".h")):
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8") as handle:
                    sources.append((path, strip_comments(handle.read())))
    # Wrappers declared in a header are used across files; file-local ones only in their file.
    local = {}
    for path, code in sources:
        local[path] = find_wrappers(code, {})
    # Member functions (Class::name) are followed in every file; file-local helpers only in theirs.
    shared = {}
    for path, code in sources:
        for name, index in local[path].items():
            if re.search(r"\w+::" + name + r"\s*\(", code):
                shared[name] = index
    keys = {}
    for path, code in sources:
        wrappers = dict(shared)
        wrappers.update(local[path])
        wrappers.pop(LOOKUP, None)
        for key in keys_of_file(code, wrappers):
            keys.setdefault(key, path)
    # The main menu's title table and similar {tag, "key"} tables.
    for path, code in sources:
        if path.endswith("QMRMainMenuTitles.cpp"):
            for m in re.finditer(r"\{\s*\d+\s*,\s*QStringLiteral\(\"((?:[^\"\\]|\\.)*)\"\)\s*\}", code):
                keys.setdefault(unescape(m.group(1)), path)
    # HTML entities are their own titles (the entity menu), never looked up.
    keys = {k: v for k, v in keys.items() if k.strip() and not re.match(r"^&#?\w+;$", k)}
    if listing:
        for key in sorted(keys):
            print(key)
        return 0
    with open(os.path.join(root, "resources", "texts", "en.json"), encoding="utf-8") as handle:
        pairs = json.load(handle, object_pairs_hook=lambda items: items)
    # A key written twice keeps only its last text: one of the two is a text nobody reviewed.
    seen, repeated = set(), []
    for key, _ in pairs:
        if key in seen:
            repeated.append(key)
        seen.add(key)
    table = dict(pairs)
    missing = sorted(k for k in keys if k not in table)
    empty = sorted(k for k, v in table.items() if not isinstance(v, str) or not v.strip())
    for key in sorted(UNKNOWN_BUILT):
        print("key made at run time with no known values (list them in BUILT): %s" % json.dumps(key, ensure_ascii=False))
    for key in missing:
        print("missing in en.json: %s  (%s)" % (json.dumps(key, ensure_ascii=False), os.path.relpath(keys[key], root)))
    for key in empty:
        print("empty text in en.json: %s" % json.dumps(key, ensure_ascii=False))
    for key in repeated:
        print("written twice in en.json: %s" % json.dumps(key, ensure_ascii=False))
    print("text keys checked: %d, missing: %d" % (len(keys), len(missing)))
    return 1 if missing or empty or repeated or UNKNOWN_BUILT else 0


if __name__ == "__main__":
    sys.exit(main())
