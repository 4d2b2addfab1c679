"""CITATION.cff against the rules of the Citation File Format 1.2.0 schema for the keys it uses.

The rules are those of the schema (https://citation-file-format.github.io/1.2.0/schema.json),
written out here so that the test needs neither the network nor a validator package: the keys
allowed at the top level and in an author, the required ones, and the type, pattern or list of
values of every key the file uses.
"""
import datetime
import os
import re
import unittest

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

TOP_KEYS = {"abstract", "authors", "cff-version", "commit", "contact", "date-released", "doi",
            "identifiers", "keywords", "license", "license-url", "message",
            "preferred-citation", "references", "repository", "repository-artifact",
            "repository-code", "title", "type", "url", "version"}
REQUIRED = {"authors", "cff-version", "message", "title"}
PERSON_KEYS = {"address", "affiliation", "alias", "city", "country", "email", "family-names",
               "fax", "given-names", "name-particle", "name-suffix", "orcid", "post-code",
               "region", "tel", "website"}
ENTITY_KEYS = {"address", "alias", "city", "country", "date-end", "date-start", "email", "fax",
               "location", "name", "orcid", "post-code", "region", "tel", "website"}
URL_KEYS = {"license-url", "repository", "repository-artifact", "repository-code", "url"}
URL = re.compile(r"^(https|http|ftp|sftp)://.+")
DATE = re.compile(r"^[0-9]{4}-(0[1-9]|1[012])-(0[1-9]|[12][0-9]|3[01])$")
# A few ids of the schema's SPDX list (release of 2021-05-14), the licences this file may name.
SPDX_IDS = {"GPL-3.0-only", "GPL-3.0-or-later", "GPL-2.0-only", "GPL-2.0-or-later",
            "LGPL-3.0-or-later", "MIT", "Apache-2.0", "BSD-3-Clause"}


def text(value):
    return isinstance(value, str) and len(value) >= 1


def unique_list(value):
    return (isinstance(value, list) and len(value) >= 1 and
            len({repr(v) for v in value}) == len(value))


def author_faults(author):
    if not isinstance(author, dict):
        return ["an author is not a mapping"]
    if "name" in author:  # an entity
        extra = set(author) - ENTITY_KEYS
        return ([f"an entity author has unknown keys {sorted(extra)}"] if extra else []) + (
            [] if text(author["name"]) else ["an entity author's name is empty"])
    extra = set(author) - PERSON_KEYS
    return [f"a person author has unknown keys {sorted(extra)}"] if extra else []


def faults(cff):
    """What CITATION.cff's content breaks of the schema's rules; empty when it is valid."""
    if not isinstance(cff, dict):
        return ["not a mapping"]
    found = [f"missing {key}" for key in sorted(REQUIRED - set(cff))]
    found += [f"unknown key {key}" for key in sorted(set(cff) - TOP_KEYS)]
    for key, value in cff.items():
        if key == "cff-version" and not (isinstance(value, str) and value == "1.2.0"):
            found.append("cff-version is not the string 1.2.0")
        elif key in ("message", "title", "abstract", "commit") and not text(value):
            found.append(f"{key} is not a non-empty string")
        elif key == "type" and value not in ("software", "dataset"):
            found.append("type is neither software nor dataset")
        elif key == "version" and not (text(value) or
                                       isinstance(value, (int, float)) and
                                       not isinstance(value, bool)):
            found.append("version is neither a non-empty string nor a number")
        elif key == "date-released":
            # A YAML date unquoted is a date object, not the string the schema asks for.
            if not (isinstance(value, str) and DATE.match(value)):
                found.append("date-released is not a quoted YYYY-MM-DD")
            else:
                try:
                    datetime.date.fromisoformat(value)
                except ValueError:
                    found.append("date-released is no date")
        elif key == "license":
            ids = value if isinstance(value, list) else [value]
            if (isinstance(value, list) and not unique_list(value)) or any(
                    i not in SPDX_IDS for i in ids):
                found.append(f"license {value!r} is not an SPDX id")
        elif key in URL_KEYS and not (isinstance(value, str) and URL.match(value)):
            found.append(f"{key} {value!r} is not a URL")
        elif key == "keywords" and not (unique_list(value) and all(text(k) for k in value)):
            found.append("keywords are not a list of distinct non-empty strings")
        elif key == "authors":
            if not unique_list(value):
                found.append("authors are not a non-empty list of distinct authors")
            else:
                for author in value:
                    found += author_faults(author)
    return found


def load():
    with open(os.path.join(ROOT, "CITATION.cff"), encoding="utf-8") as f:
        return yaml.safe_load(f)


class CitationTest(unittest.TestCase):
    def test_the_citation_file_is_valid_and_names_the_licence_and_version(self):
        cff = load()
        self.assertEqual(faults(cff), [])
        self.assertEqual(cff["license"], "GPL-3.0-or-later")
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
            self.assertIn("GNU GENERAL PUBLIC LICENSE\n                       Version 3",
                          f.read())
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(wftraits VERSION (\S+)", f.read()).group(1)
        self.assertEqual(cff["version"], version)

    def test_the_rules_refuse_what_the_schema_refuses(self):
        broken = {
            "license-url": "LICENSE",
            "license": "GPL-3+",
            "date-released": datetime.date(2026, 12, 24),
            "cff-version": "1.2",
            "type": "program",
            "keywords": ["a", "a"],
            "authors": [{"name": ""}],
            "repository": "github.com/x/y",
            "citation": "x",
        }
        for key, value in broken.items():
            cff = dict(load(), **{key: value})
            self.assertNotEqual(faults(cff), [], key)
        for key in sorted(REQUIRED):
            cff = load()
            del cff[key]
            self.assertEqual(faults(cff), [f"missing {key}"])


if __name__ == "__main__":
    unittest.main()
