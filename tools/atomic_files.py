"""Replacing a set of files in one directory so that a failure leaves none of them half made.

Every file is written in full under a temporary name in the same directory and flushed to the
disk; only when all are written are they renamed to their names. A failure while writing (a full
disk, a quota) removes the temporary files and leaves the directory as it was.
"""
import os
import tempfile

from tool_frame import ResultError


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def replace_files(directory, texts, stale=()):
    """Writes texts (path -> text) under temporary names, then renames them; removes stale paths."""
    temporary = []
    try:
        for path, text in texts.items():
            fd, part = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", suffix=".part",
                                        dir=directory)
            temporary.append((part, path))
            with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
                os.fchmod(f.fileno(), 0o666 & ~_umask())
                f.write(text)
                f.flush()
                os.fsync(f.fileno())
    except BaseException as e:
        for part, _ in temporary:
            try:
                os.unlink(part)
            except OSError:
                pass
        if isinstance(e, OSError):
            raise ResultError(f"cannot write into {directory} ({e.strerror}); nothing was changed")
        raise
    for part, path in temporary:
        os.replace(part, path)
    for path in stale:
        os.unlink(path)
    try:
        fd = os.open(directory, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    except OSError:
        pass  # the renames are done; a directory that cannot be synced is no failure of the set
