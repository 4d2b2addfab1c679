"""What every tool does with bad input, and reading its input files safely.

A tool runs as run_tool(tool, action): bad input is a ResultError, and any failure ends in one
"Error in <tool>: ..." line and status 1. A file is read only when it is a regular file of a
bounded size, whole, as text without control characters; a tab-separated file is read as a
header of column names over records of numbers.
"""
import argparse
from collections import namedtuple
import os
import re
import stat
import sys


class ResultError(Exception):
    """A result file that cannot be used; the message names the file and what is wrong."""


class ToolArgumentParser(argparse.ArgumentParser):
    """A bad command line is bad input like any other: a ResultError, not argparse's exit."""

    def error(self, message):
        raise ResultError(message)


Outcome = namedtuple("Outcome", "warnings notes output")  # stderr, stderr, stdout lines


def run_tool(tool, action):
    """Runs action() (which returns an Outcome) as the whole of a tool, and returns its status.

    Bad input (a ResultError) and a fault of the tool itself each end in one line
    "Error in <tool>: ..." on the error stream and status 1, never a traceback. Otherwise the
    warnings ("Warning in <tool>: ...") and notes go to the error stream, the output lines to
    standard output, and the status is 0.
    """
    try:
        outcome = action()
    except ResultError as e:
        print(f"Error in {tool}: {e}", file=sys.stderr)
        return 1
    except Exception as e:  # a fault of the tool: still one line, never a traceback
        print(f"Error in {tool}: unexpected failure ({type(e).__name__}: {e})", file=sys.stderr)
        return 1
    for warning in outcome.warnings:
        print(f"Warning in {tool}: {warning}", file=sys.stderr)
    for note in outcome.notes:
        print(note, file=sys.stderr)
    for line in outcome.output:
        print(line)
    return 0


_NUMBER = re.compile(r"[-+]?((\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|nan|inf)")
# Control characters; a carriage return only where it does not end a line (a file saved with
# CRLF line ends by a Windows editor is still a text file, and split_lines drops the CR).
_CONTROL = re.compile(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\r(?!\n)")


def as_written(x):
    """A number as the program writes it into its text files (6 significant digits)."""
    return float(f"{x:.6g}")


# The most a tool reads of one file. A result file of the largest sweep stays far below these; a
# name pointing at something endless (/dev/zero) or huge is refused before it fills the memory.
MAX_RESULT_BYTES = 4 << 30  # data, stat, standard-error and series files
MAX_SMALL_BYTES = 64 << 20  # run records, info and seeds files
_KINDS_OF_FILE = ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                  (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                  (stat.S_ISSOCK, "a socket"))


def describe_size(n):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift:
            return f"{n / (1 << shift):.3g} {unit}"
    return f"{n} bytes"


def open_regular(path, flags=os.O_RDONLY):
    """A descriptor of path (links followed) that names a regular file; never blocks on a FIFO."""
    try:
        fd = os.open(path, flags | os.O_NONBLOCK | os.O_CLOEXEC | getattr(os, "O_NOCTTY", 0), 0o644)
    except FileNotFoundError:
        raise ResultError(f"{path}: no such file")
    except OSError as e:
        raise ResultError(f"{path}: cannot read it ({e.strerror})")
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        what = next((name for test, name in _KINDS_OF_FILE if test(mode)), "not a regular file")
        raise ResultError(f"{path}: cannot read it ({what}, not a regular file)")
    return fd


def read_text(path, limit=MAX_RESULT_BYTES):
    """The whole text of a regular file of at most limit bytes."""
    fd = open_regular(path)
    try:
        size = os.fstat(fd).st_size
        if size > limit:
            raise ResultError(f"{path}: {describe_size(size)}, more than the {describe_size(limit)} "
                              "a file of its kind may hold (not a result file?)")
        chunks, total = [], 0
        while total <= limit:  # the file may still grow while it is read
            chunk = os.read(fd, min(1 << 24, limit + 1 - total))
            if not chunk:
                break
            chunks.append(chunk)
            total += len(chunk)
        if total > limit:
            raise ResultError(f"{path}: grew beyond the {describe_size(limit)} a file of its kind "
                              "may hold while it was read")
        raw = b"".join(chunks)
    except OSError as e:
        raise ResultError(f"{path}: cannot read it ({e.strerror})")
    finally:
        os.close(fd)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise ResultError(f"{path}: not a text file")
    if _CONTROL.search(text):
        raise ResultError(f"{path}: not a text file")
    return text


def split_lines(text, path, lenient):
    """The file's whole lines; an unfinished last line is an error unless lenient."""
    lines = text.split("\n")
    last = lines.pop()
    if last != "" and not lenient:
        raise ResultError(f"{path}: the last line is unfinished (is the run still going, or was "
                          "it killed?)")
    if not lines:
        raise ResultError(f"{path}: the file is empty")
    for n, line in enumerate(lines, start=1):
        if line.strip() == "":
            raise ResultError(f"{path}: line {n} is empty")
    return [line.rstrip("\r") for line in lines]


class Table:
    """A tab-separated file: the column names of its header and its records as numbers."""

    def __init__(self, path, lenient=False, keys=(), limit=MAX_RESULT_BYTES):
        self.path = path
        lines = split_lines(read_text(path, limit), path, lenient)
        self.header = lines[0]
        self.columns = [name.strip() for name in lines[0].split("\t")]
        if any(_NUMBER.fullmatch(name) for name in self.columns):
            raise ResultError(f"{path}: the first line is not a header of column names")
        if "" in self.columns or len(set(self.columns)) != len(self.columns):
            raise ResultError(f"{path}: the header line is malformed")
        for key in keys:
            if key not in self.columns:
                raise ResultError(f"{path}: the header has no column {key}")
        self.lines = lines[1:]
        self.values = []
        for n, line in enumerate(self.lines, start=2):
            fields = line.split("\t")
            if len(fields) != len(self.columns):
                raise ResultError(f"{path}: line {n} has {len(fields)} fields, its header "
                                  f"{len(self.columns)}")
            for name, field in zip(self.columns, fields):
                if not _NUMBER.fullmatch(field.strip()):
                    raise ResultError(f"{path}: line {n}: {name} = {field!r} is not a number")
            self.values.append([float(field) for field in fields])

    def column(self, name):
        return self.columns.index(name)

    def line_number(self, row):
        return row + 2
