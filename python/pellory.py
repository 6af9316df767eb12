"""Read Ombrix archives (ARC archives with Macintosh headers) through libpellory.

    import pellory

    with pellory.open("OLD.ARC") as archive:
        for entry in archive:
            data = entry.read()
            print(entry.name, entry.mac_type, len(data))

``open`` takes a path (``str`` or ``os.PathLike``), an open descriptor
(``int``, never closed unless ``closefd=True``), a binary file object, the
archive's bytes (``bytes``, ``bytearray``, ``memoryview``: any buffer), or any
object with a ``read(size)`` method. A path held in ``bytes`` is taken for the
archive's contents: give it as ``os.fsdecode(path)``.

Names: ``entry.name_bytes`` holds the name's bytes exactly as stored, and
``entry.name`` the same bytes read as Mac Roman, the character set of the
Macintosh that Ombrix ran on. Mac Roman gives every byte a character, so the
text always round-trips (``entry.name.encode("mac_roman") == entry.name_bytes``);
plain ARC names from DOS are nearly always ASCII, which reads the same.

Errors are ``pellory.Error`` and its subclasses, each with the library's
``message`` and ``errno``:

- ``CRCError``: an entry's data do not have its CRC (with
  ``crc_errors="raise"``, the default; ``"warn"`` issues a ``CRCWarning``
  instead and ``"ignore"`` only records it; either way ``entry.crc_ok`` is
  then False and ``archive.warnings`` holds it);
- ``NotDecodedError``: a packing method the library does not decode; the
  archive reads on;
- ``FatalError``: the archive cannot be read on (nor opened).

Bytes passed over in the search for an entry's header (a bad header) raise
nothing: the entry's ``skipped_bytes`` holds their count and
``archive.warnings`` a note.

``python3 -m pellory`` is a small command on top of this module: ``list``,
``test`` and ``extract`` (``python3 -m pellory --help``).

The library is found by the environment variable ``PELLORY_LIBRARY`` (a
path), then as ``libpellory.so.1`` beside this file, then in the build tree
(build/default or build/release) when this file lies in Pellory's source tree,
then by the system's search (``ctypes.util.find_library``, ``libpellory.so.1``).

Each Archive is used by one thread at a time; separate archives may be used
at once from any threads (the library holds no global state, and releases the
interpreter lock while it decodes).
"""

import ctypes
import ctypes.util
import errno as _errno
import io
import os
import stat
import sys
import threading
import time
import warnings as _warnings
from ctypes import (CFUNCTYPE, POINTER, Structure, c_char, c_char_p, c_int, c_longlong,
                    c_size_t, c_ubyte, c_uint, c_void_p)

__all__ = [
    "open", "Archive", "Entry", "ArchiveWarning", "Error", "CRCError", "NotDecodedError",
    "FatalError", "CRCWarning", "LibraryNotFoundError", "library_version", "match_spec",
    "METHOD_NAMES", "OK", "EOF", "WARN", "FAILED", "FATAL", "RECORD_SIZE",
]

# Status codes of the C interface.
OK = 0
EOF = 1
WARN = -20
FAILED = -25
FATAL = -30

RECORD_SIZE = 86
RECORD_FILE_NAME = 0
RECORD_MAC_TYPE = 32
RECORD_PLAIN_ARC_FLAG = 56
RECORD_ARC_HEADER = 57
RECORD_PACKED_LENGTH = 72
RECORD_DOS_DATE = 76
RECORD_DOS_TIME = 78
RECORD_CRC = 80
RECORD_UNPACKED_LENGTH = 82

# The packing methods, by the number pellory_entry_method gives.
METHOD_NAMES = {
    2: "stored",
    3: "packed",
    4: "squeezed",
    5: "crunched5",
    6: "crunched6",
    7: "crunched7",
    8: "crunched",
    9: "squashed",
}
DECODED_METHODS = frozenset((2, 3, 4, 8, 9))

BAD_HEADER = "An archive entry has a bad header."

_CHUNK = 65536


# ---------------------------------------------------------------- errors


class Error(Exception):
    """An error that the library reported: its text and the system's errno."""

    def __init__(self, message, errno=0, status=FATAL):
        super().__init__(message)
        self.message = message
        self.errno = errno
        self.status = status

    def __str__(self):
        if self.errno:
            return "%s (%s)" % (self.message, os.strerror(self.errno))
        return self.message


class CRCError(Error):
    """The entry's data do not have its CRC; ``data`` holds the bytes that
    the failing read gathered (the rest of the entry)."""

    def __init__(self, message, errno=0, status=WARN, data=b""):
        super().__init__(message, errno, status)
        self.data = data


class NotDecodedError(Error):
    """The entry's packing method is not decoded (old crunch methods 5 to 7,
    methods 10 and above); its data were passed over."""


class FatalError(Error):
    """The archive cannot be opened or read on."""


class CRCWarning(UserWarning):
    """Issued for a failed CRC when the archive was opened with
    ``crc_errors="warn"``."""


class LibraryNotFoundError(OSError):
    """libpellory.so.1 could not be loaded."""


class ArchiveWarning:
    """A problem that did not stop the reading: a bad header (bytes passed
    over, ``skipped_bytes`` of them) or a failed CRC. ``name`` is the name
    (bytes) of the entry it concerns, None for the archive's end."""

    __slots__ = ("message", "name", "skipped_bytes")

    def __init__(self, message, name=None, skipped_bytes=None):
        self.message = message
        self.name = name
        self.skipped_bytes = skipped_bytes

    def __str__(self):
        if self.skipped_bytes is not None:
            return "%s %d bytes skipped." % (self.message, self.skipped_bytes)
        return self.message

    def __repr__(self):
        return "ArchiveWarning(%r, name=%r, skipped_bytes=%r)" % (
            self.message, self.name, self.skipped_bytes)

    def __eq__(self, other):
        if not isinstance(other, ArchiveWarning):
            return NotImplemented
        return (self.message, self.name, self.skipped_bytes) == (
            other.message, other.name, other.skipped_bytes)


# ---------------------------------------------------------------- the library


class _ArchiveStruct(Structure):
    _fields_ = []


class _EntryStruct(Structure):
    _fields_ = []


_ArchiveP = POINTER(_ArchiveStruct)
_EntryP = POINTER(_EntryStruct)
_READ_FN = CFUNCTYPE(c_longlong, c_void_p, c_void_p, c_size_t)
_SKIP_FN = CFUNCTYPE(c_longlong, c_void_p, c_longlong)

_PROTOTYPES = {
    "pellory_version": (c_char_p, []),
    "pellory_archive_new": (_ArchiveP, []),
    "pellory_archive_free": (None, [_ArchiveP]),
    "pellory_set_password": (c_int, [_ArchiveP, c_char_p]),
    "pellory_set_linefeeds": (c_int, [_ArchiveP, c_int]),
    "pellory_set_read_size": (c_int, [_ArchiveP, c_size_t]),
    "pellory_set_archive_name": (c_int, [_ArchiveP, c_char_p]),
    "pellory_open_filename": (c_int, [_ArchiveP, c_char_p]),
    "pellory_open_fd": (c_int, [_ArchiveP, c_int]),
    "pellory_open_memory": (c_int, [_ArchiveP, c_void_p, c_size_t]),
    "pellory_open_callback": (c_int, [_ArchiveP, _READ_FN, c_void_p]),
    "pellory_open_callbacks": (c_int, [_ArchiveP, _READ_FN, _SKIP_FN, c_void_p]),
    "pellory_next_entry": (c_int, [_ArchiveP, POINTER(_EntryP)]),
    "pellory_skipped_bytes": (c_longlong, [_ArchiveP]),
    "pellory_entry_name": (c_char_p, [_EntryP]),
    "pellory_entry_mac_type": (POINTER(c_ubyte), [_EntryP]),
    "pellory_entry_plain_arc_flag": (c_int, [_EntryP]),
    "pellory_entry_record": (POINTER(c_ubyte), [_EntryP]),
    "pellory_entry_method": (c_int, [_EntryP]),
    "pellory_entry_packed_length": (c_longlong, [_EntryP]),
    "pellory_entry_unpacked_length": (c_longlong, [_EntryP]),
    "pellory_entry_dos_date": (c_uint, [_EntryP]),
    "pellory_entry_dos_time": (c_uint, [_EntryP]),
    "pellory_entry_crc": (c_uint, [_EntryP]),
    "pellory_entry_mtime": (c_longlong, [_EntryP]),
    "pellory_read_data": (c_longlong, [_ArchiveP, c_void_p, c_size_t]),
    "pellory_error_string": (c_char_p, [_ArchiveP]),
    "pellory_errno": (c_int, [_ArchiveP]),
}

_SONAME = "libpellory.so.1"
_loaded = None
_load_lock = threading.Lock()


def _library_candidates():
    """The places to look for the library, in order: (what, is_a_path)."""
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, _SONAME), True
    root = os.path.dirname(here)
    if os.path.isfile(os.path.join(root, "include", "pellory.h")):
        for preset in ("default", "release"):
            yield os.path.join(root, "build", preset, "src", _SONAME), True
    found = ctypes.util.find_library("pellory")
    if found:
        yield found, False
    yield _SONAME, False


def _declare(lib):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def _lib():
    """The loaded library, its functions declared; loaded at the first use."""
    global _loaded
    if _loaded is not None:
        return _loaded
    with _load_lock:
        if _loaded is not None:
            return _loaded
        chosen = os.environ.get("PELLORY_LIBRARY")
        if chosen:
            try:
                _loaded = _declare(ctypes.CDLL(chosen))
            except (OSError, AttributeError) as e:
                raise LibraryNotFoundError("PELLORY_LIBRARY=%s: %s" % (chosen, e)) from None
            return _loaded
        tried = []
        for where, is_path in _library_candidates():
            if is_path and not os.path.exists(where):
                continue
            try:
                _loaded = _declare(ctypes.CDLL(where))
                return _loaded
            except (OSError, AttributeError) as e:
                tried.append("%s: %s" % (where, e))
        raise LibraryNotFoundError(
            "libpellory.so.1 not found (set PELLORY_LIBRARY to its path)"
            + "".join("\n  " + t for t in tried))


def library_version():
    """The library's version, such as "1.1a"."""
    return _lib().pellory_version().decode("ascii", "replace")


# ---------------------------------------------------------------- names


def match_spec(name, spec):
    """Whether the file spec chooses the name (both bytes), by the rule of the
    pellory command line: each is taken by its first 32 bytes, the letters a
    to z read as A to Z, and split at its first dot. Before the dot ``*``
    takes the rest up to the dot (whatever follows it there in the file
    spec is skipped), and ``:`` takes any one character (the name's first
    dot, or a place beyond its end, included); after the dot a dot is an
    ordinary character, ``:`` takes one character and ``*`` the rest of the
    name."""
    n = bytes(name[:32]).upper()
    s = bytes(spec[:32]).upper()
    i = j = 0

    def at(text, k):
        return text[k] if k < len(text) else -1

    def first_part_ends(text, k):
        return k >= len(text) or text[k] == 0x2E

    while not (first_part_ends(n, i) and first_part_ends(s, j)):
        c = at(s, j)
        if c == 0x3A or (c != -1 and c == at(n, i)):
            i += 1
            j += 1
            continue
        if c == 0x2A:
            while not first_part_ends(n, i):
                i += 1
            while not first_part_ends(s, j):
                j += 1
            break
        return False
    if at(n, i) == 0x2E:
        i += 1
    if at(s, j) == 0x2E:
        j += 1
    while True:
        if i >= len(n) and j >= len(s):
            return True
        c = at(s, j)
        if c == 0x3A or (c != -1 and c == at(n, i)):
            i += 1
            j += 1
            continue
        return c == 0x2A


# ---------------------------------------------------------------- entries


class Entry:
    """One entry of an archive: its header's fields, copied when the entry
    was reached (they stay valid), and ``read`` while it is the archive's
    current entry."""

    __slots__ = ("name_bytes", "name", "mac_type", "plain_arc_flag", "method",
                 "packed_length", "unpacked_length", "dos_date", "dos_time", "crc",
                 "mtime", "record", "skipped_bytes", "crc_ok", "_archive", "_serial",
                 "_done")

    def __init__(self, archive, handle, serial, skipped):
        lib = archive._lib
        self.name_bytes = lib.pellory_entry_name(handle) or b""
        self.name = self.name_bytes.decode("mac_roman")
        self.mac_type = ctypes.string_at(lib.pellory_entry_mac_type(handle), 4)
        self.plain_arc_flag = lib.pellory_entry_plain_arc_flag(handle)
        self.method = lib.pellory_entry_method(handle)
        self.packed_length = lib.pellory_entry_packed_length(handle)
        self.unpacked_length = lib.pellory_entry_unpacked_length(handle)
        self.dos_date = lib.pellory_entry_dos_date(handle)
        self.dos_time = lib.pellory_entry_dos_time(handle)
        self.crc = lib.pellory_entry_crc(handle)
        self.mtime = lib.pellory_entry_mtime(handle)
        self.record = ctypes.string_at(lib.pellory_entry_record(handle), RECORD_SIZE)
        # The bytes passed over before this entry's header, None when none.
        self.skipped_bytes = skipped
        # None until the data were read to their end; then whether the CRC held.
        self.crc_ok = None
        self._archive = archive
        self._serial = serial
        self._done = False

    @property
    def method_name(self):
        """"stored", "packed", "squeezed", "crunched5" to "crunched7" (old
        crunch methods, not decoded), "crunched", "squashed" or "unknown"."""
        return METHOD_NAMES.get(self.method, "unknown")

    @property
    def decoded(self):
        """Whether the library decodes this entry's packing method."""
        return self.method in DECODED_METHODS

    @property
    def is_plain(self):
        """A plain ARC entry (its flag is 1; the listing shows "ibm")."""
        return self.plain_arc_flag == 1

    @property
    def is_text(self):
        """A Macintosh TEXT file: it gets linefeeds unless they are off."""
        return self.mac_type == b"TEXT"

    def __repr__(self):
        return "<pellory.Entry %r %s %s %d bytes>" % (
            self.name, "ibm" if self.is_plain else self.mac_type.decode("mac_roman"),
            self.method_name, self.unpacked_length)

    def _current(self):
        archive = self._archive
        if archive._handle is None:
            raise ValueError("the archive is closed")
        if archive._serial != self._serial:
            raise ValueError("entry %r is no longer the archive's current entry" % self.name)
        return archive

    def _pull(self, archive, address, size):
        """One read of the library into `size` bytes at `address`: the count,
        or 0 at the end (the CRC verdict then in crc_ok)."""
        got = archive._call(archive._lib.pellory_read_data, archive._handle, address, size)
        if got > 0:
            return got
        if got == 0:
            self._done = True
            self.crc_ok = True
            return 0
        message, error = archive._error()
        self._done = True
        if got == WARN:
            self.crc_ok = False
            archive.warnings.append(ArchiveWarning(message, self.name_bytes))
            return 0
        if got == FAILED:
            raise NotDecodedError(message, error, FAILED)
        archive._fatal()

    def _crc_failed(self, data):
        archive = self._archive
        message = archive.warnings[-1].message
        if archive._crc_errors == "raise":
            raise CRCError(message, 0, WARN, data)
        if archive._crc_errors == "warn":
            _warnings.warn("%s: %s" % (self.name, message), CRCWarning, stacklevel=3)

    def read(self, size=-1):
        """The entry's next `size` bytes (all the rest when size is negative
        or None), fewer only at its end; b"" once it has ended."""
        archive = self._current()
        if self._done:
            return b""
        with archive._lock:
            if size is None or size < 0:
                chunks = []
                buffer = archive._buffer()
                while True:
                    got = self._pull(archive, buffer, _CHUNK)
                    if got == 0:
                        break
                    chunks.append(ctypes.string_at(buffer, got))
                data = b"".join(chunks)
            else:
                data = bytearray(size)
                filled = self._fill(archive, data)
                del data[filled:]
                data = bytes(data)
        if self.crc_ok is False:
            self._crc_failed(data)
        return data

    def readinto(self, buffer):
        """Reads into a writable buffer, filling it unless the entry ends
        first; returns the count (0 at the end)."""
        archive = self._current()
        if self._done:
            return 0
        view = memoryview(buffer).cast("B")
        with archive._lock:
            filled = self._fill(archive, view)
        if self.crc_ok is False:
            self._crc_failed(bytes(view[:filled]))
        return filled

    def _fill(self, archive, view):
        size = len(view)
        if size == 0:
            return 0
        target = (c_char * size).from_buffer(view)
        try:
            base = ctypes.addressof(target)
            filled = 0
            while filled < size:
                got = self._pull(archive, base + filled, size - filled)
                if got == 0:
                    break
                filled += got
            return filled
        finally:
            del target

    def iter_chunks(self, size=_CHUNK):
        """The entry's bytes in pieces of at most `size` bytes."""
        while True:
            data = self.read(size)
            if not data:
                return
            yield data


# ---------------------------------------------------------------- archives


def _is_path(source):
    return isinstance(source, str) or (
        isinstance(source, os.PathLike) and not isinstance(source, (bytes, bytearray)))


class Archive:
    """An archive open for reading; see ``open``."""

    def __init__(self, source, password=None, linefeeds=True, *, crc_errors="raise",
                 read_size=None, name=None, closefd=False):
        if crc_errors not in ("raise", "warn", "ignore"):
            raise ValueError("crc_errors is 'raise', 'warn' or 'ignore'")
        self._lib = _lib()
        self._lock = threading.Lock()
        self._handle = None
        self._crc_errors = crc_errors
        self._keep = []          # what the library reads from, kept alive until the free
        self._stream = None
        self._stream_error = None
        self._closefd = None
        self._chunk = None
        self._serial = 0
        self._at_end = False
        self.warnings = []
        self.skipped_bytes = None
        self.source = source

        handle = self._lib.pellory_archive_new()
        if not handle:
            raise MemoryError("pellory_archive_new")
        self._handle = handle
        try:
            self._set(password, linefeeds, read_size, name, source)
            self._open(source, closefd)
        except BaseException:
            self.close()
            raise

    # The settings, then the open.
    def _set(self, password, linefeeds, read_size, name, source):
        lib = self._lib
        if password:
            secret = os.fsencode(password) if isinstance(password, str) else bytes(password)
            if b"\0" in secret:
                raise ValueError("a password holds no NUL byte")
            self._check(lib.pellory_set_password(self._handle, secret))
        self._check(lib.pellory_set_linefeeds(self._handle, 1 if linefeeds else 0))
        if read_size is not None:
            self._check(lib.pellory_set_read_size(self._handle, read_size))
        if name is None and not _is_path(source):
            given = getattr(source, "name", None)
            if isinstance(given, str):
                name = given
        if name is not None and not _is_path(source):
            self._check(lib.pellory_set_archive_name(self._handle, os.fsencode(name)))

    def _open(self, source, closefd):
        lib = self._lib
        if _is_path(source):
            path = os.fsencode(source)
            if b"\0" in path:
                raise ValueError("a path holds no NUL byte")
            self._check(lib.pellory_open_filename(self._handle, path))
            return
        if isinstance(source, int) and not isinstance(source, bool):
            self._check(lib.pellory_open_fd(self._handle, source))
            if closefd:
                self._closefd = source
            return
        if isinstance(source, (bytes, bytearray, memoryview)) or _has_buffer(source):
            self._open_memory(source)
            return
        fd = _descriptor_of(source)
        if fd is not None:
            self._stream = source
            self._check(lib.pellory_open_fd(self._handle, fd))
            return
        if callable(getattr(source, "read", None)):
            self._open_stream(source)
            return
        raise TypeError("pellory.open takes a path, a descriptor, bytes or a file object, "
                        "not %s" % type(source).__name__)

    def _open_memory(self, data):
        if isinstance(data, bytes):
            held = address = data
            size = len(data)
        else:
            view = memoryview(data).cast("B")
            if view.readonly:
                held = address = view.tobytes()
                size = len(held)
            elif len(view) == 0:
                held, address, size = view, None, 0
            else:
                held = (c_char * len(view)).from_buffer(view)
                address, size = ctypes.addressof(held), len(view)
        self._keep.append(held)
        self._check(self._lib.pellory_open_memory(self._handle, address, size))

    def _open_stream(self, stream):
        """Through the callbacks: stream.readinto or stream.read, and seek
        forward when the stream is seekable."""
        readinto = [getattr(stream, "readinto", None)]
        read = stream.read

        def on_read(_user, buffer, size):
            try:
                if readinto[0] is not None:
                    try:
                        got = readinto[0]((c_char * size).from_address(buffer))
                    except (NotImplementedError, io.UnsupportedOperation, AttributeError):
                        readinto[0] = None  # a stream whose read alone works
                    else:
                        return -1 if got is None else got
                data = read(size)
                if data is None or len(data) > size:
                    return -1
                ctypes.memmove(buffer, data, len(data))
                return len(data)
            except BaseException as e:  # noqa: B902 - carried out of the callback
                self._stream_error = e
                return -1

        def on_skip(_user, count):
            try:
                stream.seek(count, io.SEEK_CUR)
                return count
            except BaseException as e:  # noqa: B902
                self._stream_error = e
                return -1

        seekable = False
        try:
            seekable = bool(stream.seekable())
        except (AttributeError, OSError, ValueError):
            seekable = False
        read_fn = _READ_FN(on_read)
        skip_fn = _SKIP_FN(on_skip) if seekable else ctypes.cast(None, _SKIP_FN)
        self._keep.extend((stream, read_fn, skip_fn))
        self._check(self._lib.pellory_open_callbacks(self._handle, read_fn, skip_fn, None))

    # Calls and their errors.
    def _error(self):
        text = self._lib.pellory_error_string(self._handle) or b""
        return text.decode("utf-8", "surrogateescape"), self._lib.pellory_errno(self._handle)

    def _call(self, function, *args):
        if self._handle is None:
            raise ValueError("the archive is closed")
        return function(*args)

    def _fatal(self):
        message, error = self._error()
        failure = FatalError(message, error, FATAL)
        cause, self._stream_error = self._stream_error, None
        if cause is not None:
            if isinstance(cause, (KeyboardInterrupt, SystemExit)):
                raise cause
            raise failure from cause
        raise failure

    def _check(self, status):
        if status == OK:
            return
        if status == FATAL:
            self._fatal()
        message, error = self._error()
        if status == FAILED:
            raise Error(message, error, status)
        raise Error(message or "status %d" % status, error, status)

    def _buffer(self):
        if self._chunk is None:
            self._chunk = ctypes.create_string_buffer(_CHUNK)
        return ctypes.addressof(self._chunk)

    # Entries.
    def next_entry(self):
        """The next entry, or None at the archive's end."""
        if self._handle is None:
            raise ValueError("the archive is closed")
        if self._at_end:
            return None
        with self._lock:
            handle = _EntryP()
            status = self._lib.pellory_next_entry(self._handle, ctypes.byref(handle))
            skipped = self._lib.pellory_skipped_bytes(self._handle)
            self.skipped_bytes = skipped if skipped >= 0 else None
            self._serial += 1
            if status == EOF:
                self._at_end = True
                if self.skipped_bytes is not None:
                    self.warnings.append(ArchiveWarning(BAD_HEADER, None, self.skipped_bytes))
                return None
            if status == FATAL:
                self._fatal()
            if status not in (OK, WARN):
                self._check(status)
            entry = Entry(self, handle, self._serial, self.skipped_bytes)
            if status == WARN:
                self.warnings.append(ArchiveWarning(BAD_HEADER, entry.name_bytes, skipped))
            return entry

    def __iter__(self):
        while True:
            entry = self.next_entry()
            if entry is None:
                return
            yield entry

    # Closing.
    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Frees the library's archive (it closes what it opened itself)."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._lib.pellory_archive_free(handle)
        self._keep = []
        self._serial += 1
        if self._stream is not None:
            # The library moved the descriptor; a buffered file object is
            # told where it now stands.
            stream, self._stream = self._stream, None
            try:
                if stream.seekable():
                    stream.seek(os.lseek(stream.fileno(), 0, os.SEEK_CUR))
            except (OSError, ValueError, AttributeError):
                pass
        if self._closefd is not None:
            fd, self._closefd = self._closefd, None
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # noqa: BLE001 - at interpreter exit
            pass


def _has_buffer(source):
    if isinstance(source, (str, int)) or callable(getattr(source, "read", None)):
        return False
    try:
        memoryview(source)
        return True
    except TypeError:
        return False


def _descriptor_of(source):
    """The descriptor to read a file object through, or None to read it
    through its methods: a raw file, or a buffered one that can seek (its
    descriptor is first put where the object stands)."""
    fileno = getattr(source, "fileno", None)
    if fileno is None:
        return None
    try:
        fd = fileno()
    except (OSError, ValueError, io.UnsupportedOperation):
        return None
    if isinstance(source, io.RawIOBase):
        return fd
    try:
        if not source.seekable():
            return None
        os.lseek(fd, source.tell(), os.SEEK_SET)
    except (OSError, ValueError, AttributeError):
        return None
    return fd


def open(source, password=None, linefeeds=True, *, crc_errors="raise", read_size=None,
         name=None, closefd=False):
    """Opens an archive for reading; use it in a ``with`` block.

    source: a path (str or os.PathLike), a descriptor (int), a binary file
      object, bytes-like data held in memory, or an object with read(size).
    password: to unGarble with, its bytes as given (str is encoded as a
      command-line argument would be); None or empty for none. (The pellory
      command upper-cases its password first.)
    linefeeds: add a linefeed after every carriage return of a TEXT entry.
    crc_errors: "raise" (CRCError), "warn" (CRCWarning) or "ignore"; the
      failure is recorded in archive.warnings and entry.crc_ok either way.
    read_size: the size of the library's reads of the archive (1 to 1048576).
    name: the archive's name in "NAME is not an archive" when it is no path.
    closefd: close a descriptor given as source when the archive closes.
    """
    return Archive(source, password, linefeeds, crc_errors=crc_errors, read_size=read_size,
                   name=name, closefd=closefd)


# ---------------------------------------------------------------- the command

_USAGE = """\
python3 -m pellory list [--json] ARCHIVE
python3 -m pellory test [--password P] ARCHIVE...
python3 -m pellory extract [-C DIR] [--keep-existing] [--mac-names] [--password P]
                           ARCHIVE [SPEC...]"""

_EPILOG = """\
ARCHIVE "-" is standard input. SPECs choose entries as the pellory command's
file specs do: split at the first dot, "*" takes the rest of a part, ":" one
character, case of a-z ignored. The password is upper-cased, as pellory's G
letter does. Exit status: 0 all good, 1 warnings (a failed CRC, an entry not
decoded, a bad header, a refused name, a spec that matches nothing), 2 a
fatal error or a wrong command line."""


def _command_password(text):
    """The command line's password: its first 80 bytes, a-z upper-cased."""
    if text is None:
        return None
    return os.fsencode(text)[:80].upper() or None


def _control_free(text, blank="?"):
    return "".join(blank if ord(c) < 32 or ord(c) == 127 else c for c in text)


class _Output:
    """Lines to standard output and standard error, written as bytes so that
    a name's own bytes come out; the progress line is cleared first."""

    def __init__(self):
        self.progress = None
        self.failed = None  # the first failed write of standard output

    @staticmethod
    def name(raw, stream):
        """A name's bytes as text to print: the bytes themselves, but on a
        terminal a "?" for each control byte."""
        if not raw:
            return '""'
        text = os.fsdecode(raw)
        return _control_free(text) if _is_tty(stream) else text

    @staticmethod
    def _encode(stream, text):
        encoding = getattr(stream, "encoding", None) or "utf-8"
        try:
            return text.encode(encoding, "surrogateescape")
        except (UnicodeEncodeError, LookupError):
            return text.encode("utf-8", "surrogateescape")

    def _write(self, stream, text):
        if self.progress is not None:
            self.progress.clear()
        try:
            stream.flush()
            target = getattr(stream, "buffer", None)
            if target is None:
                stream.write(text)
            else:
                target.write(self._encode(stream, text))
                target.flush()
        except BrokenPipeError:
            raise
        except OSError as e:
            if stream is sys.stdout and self.failed is None:
                self.failed = e

    def out(self, line):
        self._write(sys.stdout, line + "\n")

    def err(self, line):
        self._write(sys.stderr, "pellory: " + line + "\n")


def _is_tty(stream):
    try:
        return stream.isatty()
    except (AttributeError, ValueError, OSError):
        return False


def _size_text(count):
    if count < 1024:
        return "%d B" % count
    for unit in ("KiB", "MiB", "GiB", "TiB"):
        count /= 1024.0
        if count < 1024 or unit == "TiB":
            return "%.1f %s" % (count, unit)
    return ""


class Progress:
    """A progress line on a terminal for a long extraction: nothing during
    its first `delay` seconds, then at most one line every `interval`
    seconds, cleared at the end. `position` gives the bytes of the archive
    read so far (None when unknown) and `total` its size."""

    def __init__(self, stream, total=None, position=None, *, enabled=None,
                 clock=time.monotonic, delay=1.0, interval=0.25, width=None):
        self.stream = stream
        self.total = total
        self.position = position
        self.enabled = _is_tty(stream) if enabled is None else enabled
        self.clock = clock
        self.interval = interval
        self.width = width
        self.next_draw = clock() + delay
        self.written = 0
        self.shown = False

    def _columns(self):
        if self.width is not None:
            return self.width
        try:
            columns = os.get_terminal_size(self.stream.fileno()).columns
        except (OSError, ValueError, AttributeError):
            columns = 0
        return columns if columns > 0 else 80

    def text(self, name):
        done = self.position() if self.position is not None else None
        if done is not None and self.total:
            done = min(done, self.total)
            head = "%3d%% %s of %s" % (done * 100 // self.total, _size_text(done),
                                       _size_text(self.total))
        else:
            head = "%s written" % _size_text(self.written)
        return "%s  %s" % (head, _control_free(name))

    def update(self, name, written):
        """After `written` more bytes of the entry called `name`."""
        self.written += written
        if not self.enabled:
            return
        now = self.clock()
        if now < self.next_draw:
            return
        self.next_draw = now + self.interval
        line = self.text(name)[:max(self._columns() - 1, 1)]
        self.stream.write("\r" + line + "\033[K")
        self.stream.flush()
        self.shown = True

    def clear(self):
        if self.shown:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self.shown = False


def _open_for_command(path, password=None, crc_errors="ignore"):
    """The archive named on the command line ("-": standard input), the
    descriptor it reads and that file's status (None for no regular file)."""
    if path == "-":
        return open(0, password, crc_errors=crc_errors, name="-"), 0, None
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        raise FatalError("Can't open archive file.", e.errno) from None
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise FatalError("Can't open archive file.", _errno.EISDIR)
        archive = open(fd, password, crc_errors=crc_errors, name=path, closefd=True)
    except BaseException:
        os.close(fd)
        raise
    return archive, fd, st if stat.S_ISREG(st.st_mode) else None


def _fatal_line(error):
    return "Fatal error: " + str(error)


def _kind(entry):
    if entry.is_plain:
        return "ibm"
    return _control_free(entry.mac_type.decode("mac_roman"), " ")


def _local_time(mtime):
    try:
        return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(mtime))
    except (OverflowError, OSError, ValueError):
        return "?"


def _entry_json(entry):
    return {
        "name": entry.name,
        "name_hex": entry.name_bytes.hex(),
        "mac_type": entry.mac_type.decode("mac_roman"),
        "mac_type_hex": entry.mac_type.hex(),
        "plain_arc_flag": entry.plain_arc_flag,
        "method": entry.method,
        "method_name": entry.method_name,
        "packed_length": entry.packed_length,
        "unpacked_length": entry.unpacked_length,
        "dos_date": entry.dos_date,
        "dos_time": entry.dos_time,
        "crc": entry.crc,
        "mtime": entry.mtime,
        "record": entry.record.hex(),
        "skipped_bytes": entry.skipped_bytes,
    }


_TABLE = "%-32s %-4s  %-9s %10s %10s  %-19s  %s"


def _command_list(args, output):
    import json

    status = 0
    try:
        archive = _open_for_command(args.archive)[0]
    except Error as e:
        output.err("%s: %s" % (args.archive, _fatal_line(e)))
        return 2
    with archive:
        if not args.json:
            output.out(_TABLE % ("Name", "Kind", "Method", "Length", "Packed", "Date", "CRC"))
        try:
            for entry in archive:
                if entry.skipped_bytes is not None:
                    output.err("%s: %s" % (args.archive, archive.warnings[-1]))
                    status = 1
                if args.json:
                    output.out(json.dumps(_entry_json(entry), ensure_ascii=False))
                else:
                    output.out(_TABLE % (
                        _control_free(entry.name), _kind(entry), entry.method_name,
                        entry.unpacked_length, entry.packed_length, _local_time(entry.mtime),
                        "%04X" % entry.crc))
            if archive.skipped_bytes is not None:
                output.err("%s: %s" % (args.archive, archive.warnings[-1]))
                status = 1
        except FatalError as e:
            output.err("%s: %s" % (args.archive, _fatal_line(e)))
            return 2
    return status


def _test_one(path, password, output):
    """Reads every entry of one archive; its status."""
    try:
        archive = _open_for_command(path, password)[0]
    except Error as e:
        output.out("%s: %s" % (path, _fatal_line(e)))
        return 2
    count = problems = 0
    with archive:
        try:
            for entry in archive:
                shown = _control_free(entry.name)
                if entry.skipped_bytes is not None:
                    output.out("%s: %s" % (path, archive.warnings[-1]))
                    problems += 1
                count += 1
                try:
                    while entry.read(_CHUNK):
                        pass
                except NotDecodedError as e:
                    output.out("%s: %s: %s" % (path, shown, e.message))
                    problems += 1
                    continue
                if entry.crc_ok:
                    output.out("%s: %s: ok" % (path, shown))
                else:
                    output.out("%s: %s: %s" % (path, shown, archive.warnings[-1].message))
                    problems += 1
            if archive.skipped_bytes is not None:
                output.out("%s: %s" % (path, archive.warnings[-1]))
                problems += 1
        except FatalError as e:
            output.out("%s: %s" % (path, _fatal_line(e)))
            return 2
    entries = "%d %s" % (count, "entry" if count == 1 else "entries")
    if problems:
        output.out("%s: %s, %d %s" % (path, entries, problems,
                                      "problem" if problems == 1 else "problems"))
        return 1
    output.out("%s: %s, no problems" % (path, entries))
    return 0


def _command_test(args, output):
    password = _command_password(args.password)
    status = 0
    for path in args.archives:
        status = max(status, _test_one(path, password, output))
    return status


def _file_name(entry, mac_names):
    """The name to create in DIR (bytes), or None and why it is refused."""
    if mac_names:
        name = entry.name.replace("/", ":").encode("utf-8")
    else:
        name = entry.name_bytes
    if not name:
        return None, "refused: the name is empty"
    if b"\0" in name:
        return None, "refused: the name holds a NUL byte"
    if name in (b".", b"..") or b"/" in name:
        return None, "refused: the name would leave the folder"
    return name, None


_CREATE = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
           | getattr(os, "O_NOCTTY", 0))


def _create(folder, name, keep_existing, archive_id):
    """A new file `name` in the folder: (descriptor, None), or (None, why).
    Nothing is followed: an existing regular file is unlinked and the name
    made anew (unless kept); anything else in the way is left alone."""
    try:
        return os.open(name, _CREATE, 0o666, dir_fd=folder), None
    except FileExistsError:
        pass
    if keep_existing:
        return None, "exists"
    st = os.stat(name, dir_fd=folder, follow_symlinks=False)
    if not stat.S_ISREG(st.st_mode):
        return None, "refused: it exists and is not a regular file"
    if archive_id is not None and (st.st_dev, st.st_ino) == archive_id:
        return None, "refused: it is the archive"
    os.unlink(name, dir_fd=folder)
    try:
        return os.open(name, _CREATE, 0o666, dir_fd=folder), None
    except FileExistsError:
        return None, "refused: it was made anew while being replaced"


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        done = os.write(fd, view)
        view = view[done:]


def _write_entry(entry, fd, progress):
    """Decodes the entry into the descriptor; the failed write, if any (the
    entry is still read to its end)."""
    failed = None
    while True:
        data = entry.read(_CHUNK)
        if not data:
            return failed
        if failed is None:
            try:
                _write_all(fd, data)
            except OSError as e:
                failed = e
        progress.update(entry.name, len(data))


def _extract_entry(entry, args, folder, archive_id, output, progress):
    """Writes one chosen entry into the folder; its status (0 or 1)."""
    name, why = _file_name(entry, args.mac_names)
    if name is None:
        raw = entry.name.encode("utf-8") if args.mac_names else entry.name_bytes
        output.err("%s: %s" % (output.name(raw, sys.stderr), why))
        return 1
    shown, said = output.name(name, sys.stdout), output.name(name, sys.stderr)
    if not entry.decoded:
        try:
            entry.read()
        except NotDecodedError as e:
            output.err("%s: %s" % (said, e.message))
        return 1
    try:
        fd, why = _create(folder, name, args.keep_existing, archive_id)
    except OSError as e:
        fd, why = None, "can't create the file (%s)" % os.strerror(e.errno)
    if fd is None:
        if why == "exists":
            output.out("Skipping: %s (exists)" % shown)
            return 0
        output.err("%s: %s" % (said, why))
        return 1
    status = 0
    try:
        output.out("Extracting: %s" % shown)
        failed = _write_entry(entry, fd, progress)
        if failed is not None:
            output.err("%s: can't write the file (%s)" % (said, os.strerror(failed.errno)))
            status = 1
        if entry.crc_ok is False:
            output.err("%s: %s" % (said, entry._archive.warnings[-1].message))
            status = 1
        try:
            os.utime(fd, (entry.mtime, entry.mtime))
        except (OSError, OverflowError, ValueError):
            pass
    finally:
        os.close(fd)
    return status


def _command_extract(args, output):
    password = _command_password(args.password)
    specs = [(_spec_bytes(spec, args.mac_names), spec) for spec in args.specs]
    matched = [False] * len(specs)
    try:
        os.makedirs(args.directory, exist_ok=True)
        folder = os.open(args.directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as e:
        output.err("%s: Fatal error: can't open the folder (%s)" % (
            args.directory, os.strerror(e.errno)))
        return 2
    try:
        archive, fd, st = _open_for_command(args.archive, password)
    except Error as e:
        os.close(folder)
        output.err("%s: %s" % (args.archive, _fatal_line(e)))
        return 2

    def position():
        try:
            return os.lseek(fd, 0, os.SEEK_CUR)
        except OSError:
            return None

    regular = st is not None
    progress = Progress(sys.stderr, st.st_size if regular else None,
                        position if regular else None)
    output.progress = progress
    archive_id = (st.st_dev, st.st_ino) if regular else None
    status = 0
    try:
        with archive:
            for entry in archive:
                if entry.skipped_bytes is not None:
                    output.err("%s: %s" % (args.archive, archive.warnings[-1]))
                    status = 1
                if specs:
                    hits = [match_spec(entry.name_bytes, spec) for spec, _ in specs]
                    if not any(hits):
                        continue
                    matched = [m or h for m, h in zip(matched, hits)]
                status = max(status, _extract_entry(entry, args, folder, archive_id, output,
                                                    progress))
            if archive.skipped_bytes is not None:
                output.err("%s: %s" % (args.archive, archive.warnings[-1]))
                status = 1
    except FatalError as e:
        output.err("%s: %s" % (args.archive, _fatal_line(e)))
        status = 2
    finally:
        os.close(folder)
        progress.clear()
        output.progress = None
    if status < 2:
        for (_, spec), hit in zip(specs, matched):
            if not hit:
                output.err("%s: no entry matches" % spec)
                status = 1
    return status


def _spec_bytes(spec, mac_names):
    """A spec from the command line as bytes; with --mac-names in Mac Roman,
    so that it is matched against the names as they are stored."""
    if mac_names:
        try:
            return spec.encode("mac_roman")
        except UnicodeEncodeError:
            pass
    return os.fsencode(spec)


def main(argv=None):
    import argparse

    parser = argparse.ArgumentParser(
        prog="python3 -m pellory", usage=_USAGE, epilog=_EPILOG,
        description="List, test and extract Ombrix archives through libpellory.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    listing = commands.add_parser("list", prog="python3 -m pellory list",
                                  help="list the entries, one line each")
    listing.add_argument("--json", action="store_true",
                         help="one JSON object per line and entry, with every field")
    listing.add_argument("archive", metavar="ARCHIVE")
    testing = commands.add_parser("test", prog="python3 -m pellory test",
                                  help="read every entry and check its CRC")
    testing.add_argument("--password", metavar="P", help="unGarble with P")
    testing.add_argument("archives", metavar="ARCHIVE", nargs="+")
    extract = commands.add_parser("extract", prog="python3 -m pellory extract",
                                  help="write the entries into a folder")
    extract.add_argument("-C", dest="directory", metavar="DIR", default=".",
                         help="the folder to write into (made when missing; default .)")
    extract.add_argument("--keep-existing", action="store_true",
                         help="never replace a file: skip its entry")
    extract.add_argument("--mac-names", action="store_true",
                         help='read names as Mac Roman, write them as UTF-8, "/" as ":"')
    extract.add_argument("--password", metavar="P", help="unGarble with P")
    extract.add_argument("archive", metavar="ARCHIVE")
    extract.add_argument("specs", metavar="SPEC", nargs="*")
    args = parser.parse_args(argv)

    output = _Output()
    try:
        status = {"list": _command_list, "test": _command_test,
                  "extract": _command_extract}[args.command](args, output)
    except LibraryNotFoundError as e:
        output.err(str(e))
        return 2
    except BrokenPipeError:
        # The reader has gone: no more output, and no complaint at exit.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except OSError:
            pass
        return 1
    if output.failed is not None:
        output.err("can't write standard output: %s" % os.strerror(output.failed.errno))
        status = max(status, 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
