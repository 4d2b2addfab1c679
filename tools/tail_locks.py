"""The locks of the tails: whether a run is still writing a set, and keeping runs off a set while
a tool writes it.

A run of the program holds an exclusive flock() on <dir>/.lock_<tail> for its whole life and
writes its pid into that file (it never removes the file: an unlocked one is left by a run that
ended). A tool that writes a set takes the same lock on its tail, and a shared one on every tail
it reads from, so that no run starts on them meanwhile. Telling whether a run is alive takes no
lock at all: the kernel's list of locks (/proc/locks) says who holds one.
"""
import fcntl
import os

from tool_frame import ResultError, open_regular
import wftraits_schema as schema


def _note(fd):
    """The pid a lock file holds, or None."""
    try:
        text = os.pread(fd, 32, 0).decode("ascii", "replace").strip()
    except OSError:
        return None
    return text if text.isdigit() else None


def _kernel_holder(info):
    """The pid holding a flock() on the file (by device and inode), "" when none does, None when
    the kernel's list of locks cannot be read."""
    wanted = f"{os.major(info.st_dev):02x}:{os.minor(info.st_dev):02x}:{info.st_ino}"
    try:
        with open("/proc/locks", encoding="ascii", errors="replace") as f:
            lines = f.read(1 << 24).splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        if len(fields) >= 6 and fields[1] == "FLOCK" and fields[5] == wanted:
            return fields[4]
    return ""


def live_run(directory, tail):
    """The pid of the process holding the tail's lock ("?" when it is unknown), or None when no
    run holds it. Takes no lock where the kernel lists its locks; elsewhere it tries one for an
    instant."""
    path = schema.lock_path(directory, tail)
    if not os.path.lexists(path):
        return None
    fd = open_regular(path)
    try:
        holder = _kernel_holder(os.fstat(fd))
        if holder is None:
            try:
                fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
                holder = ""
            except BlockingIOError:
                holder = "?"
        return (_note(fd) or holder or "?") if holder else None
    finally:
        os.close(fd)  # releases the instant's lock too


def _still_going(directory, tail, pid):
    return ResultError(f"{schema.result_path(directory, 'data', tail)} belongs to a run that is "
                       f"still going (pid {pid}); wait for it or stop it")


class SourceLocks:
    """Shared locks on the tails a tool reads: refused while a run writes one of them, and no
    run starts on them until released. A tail without a lock file (copied files, an older
    program) is read without one."""

    def __init__(self, directory, tails):
        self.fds = []
        try:
            for tail in tails:
                path = schema.lock_path(directory, tail)
                if not os.path.lexists(path):
                    continue
                fd = open_regular(path)
                self.fds.append(fd)
                try:
                    fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
                except BlockingIOError:
                    raise _still_going(directory, tail, _note(fd) or "unknown")
        except BaseException:
            self.release()
            raise

    def release(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []


class TailLock:
    """The exclusive lock on the tail a tool writes, as a run takes it: the file created where
    missing, the tool's pid written into it. release(written=False) leaves the lock file as it
    was (removed when the tool made it), for a tool that changed nothing."""

    def __init__(self, directory, tail):
        self.path = schema.lock_path(directory, tail)
        self.made = not os.path.lexists(self.path)
        self.fd = open_regular(self.path, os.O_RDWR | os.O_CREAT)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            pid = _note(self.fd) or "unknown"
            os.close(self.fd)
            raise ResultError(f"the tail {tail} is in use by a run that is still going (pid "
                              f"{pid}, lock {self.path}); wait for it or stop it; nothing was "
                              "changed")
        try:
            self.before = os.pread(self.fd, 64, 0)
            os.ftruncate(self.fd, 0)
            os.pwrite(self.fd, f"{os.getpid()}\n".encode(), 0)
        except OSError:
            self.before = None  # the lock holds without the note

    def release(self, written):
        if self.fd is None:
            return
        try:
            if not written:
                if self.made:
                    os.unlink(self.path)  # while locked: a run opening it meanwhile is refused
                elif self.before is not None:
                    os.ftruncate(self.fd, 0)
                    os.pwrite(self.fd, self.before, 0)
        except OSError:
            pass
        finally:
            os.close(self.fd)
            self.fd = None


INTERRUPTED_MARK = "incomplete run: interrupted"
FAILED_MARK = "incomplete run: ended on an error"
RUNNING_MARK = "incomplete run: still running"
KILLED_MARK = "incomplete run: killed or crashed"  # its record says running, nothing holds the lock


def incomplete_mark(results):
    """The mark of figures of a run that has not finished, or None: interrupted (on SIGINT or
    SIGTERM, its record says so), still running (a process holds the tail's lock) or killed (its
    record says running, but nothing holds the lock). A run without a record is marked only while
    it holds its lock."""
    record = results.record
    if record is not None and record["state"] == "finished":
        return None
    if record is not None and record["state"] == "interrupted":
        return INTERRUPTED_MARK
    if record is not None and record["state"] == "failed":
        return FAILED_MARK
    if live_run(results.directory, results.tail) is not None:
        return RUNNING_MARK
    return KILLED_MARK if record is not None else None
