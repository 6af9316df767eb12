"""Tests of python/pellory.py: the module over libpellory, and its command
(`python3 -m pellory`) run as a real process in temporary folders.

    PYTHONPATH=python PELLORY_LIBRARY=build/default/src/libpellory.so.1 \
        PELLORY_PROGRAM=build/default/pellory /usr/bin/python3 tests/python/test_pellory.py

(`ctest -R python` runs them so, one test class at a time.)

PELLORY_PROGRAM (the pellory command line) is optional: the tests that
compare with it are skipped without it. Archives come from
examples/EXAMPLE.ARC and from the small builder below.
"""

import calendar
import io
import json
import os
import pathlib
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import pellory

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = SOURCE / "examples" / "EXAMPLE.ARC"
PROGRAM = os.environ.get("PELLORY_PROGRAM")
# The commands run in other folders: the paths they are given are made absolute.
if PROGRAM:
    PROGRAM = os.path.abspath(PROGRAM)
if "/" in os.environ.get("PELLORY_LIBRARY", ""):
    os.environ["PELLORY_LIBRARY"] = os.path.abspath(os.environ["PELLORY_LIBRARY"])

# The example's entries: name, Mac type, method, packed, unpacked, CRC, date.
EXAMPLE_ENTRIES = [
    (b"Read Me", b"TEXT", 9, 561, 797, 0x1ED5, (1988, 3, 7, 14, 5, 36)),
    (b"README.DOC", bytes(4), 2, 186, 186, 0xCCF8, (1988, 3, 7, 14, 5, 36)),
    (b"BUDGET.TXT", bytes(4), 4, 676, 1382, 0x0370, (1989, 1, 2, 9, 30, 0)),
    (b"Banner Art", b"BINA", 3, 325, 845, 0x3730, (1990, 6, 14, 16, 45, 10)),
    (b"MINUTES.TXT", bytes(4), 8, 508, 839, 0x8DBC, (1991, 4, 5, 20, 15, 0)),
]


def setUpModule():
    os.environ["TZ"] = "UTC"
    import time
    time.tzset()


# ---------------------------------------------------------------- archives


def crc16(data):
    """CRC-16/ARC: reflected polynomial A001h, initial value 0."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def dos_date(year, month, day):
    return ((year - 1980) << 9) | (month << 5) | day


def dos_time(hour, minute, second):
    return (hour << 11) | (minute << 5) | (second // 2)


DATE, TIME = dos_date(1988, 3, 7), dos_time(14, 5, 36)


def _body(name, crc, date, time, packed_length, unpacked_length):
    """The fields after a plain header's method byte; None for no unpacked
    length (method 1 headers are 25 bytes)."""
    out = name.ljust(13, b"\0")[:13] + struct.pack("<iHHH", packed_length, date, time, crc)
    return out if unpacked_length is None else out + struct.pack("<i", unpacked_length)


def plain(name, data=b"", method=2, packed=None, crc=None, date=DATE, time=TIME):
    """A plain ARC header (1Ah) and its packed data (`data` stored)."""
    packed = data if packed is None else packed
    crc = crc16(data) if crc is None else crc
    unpacked = None if method == 1 else len(data)
    return bytes([0x1A, method]) + _body(name, crc, date, time, len(packed), unpacked) + packed


def mac(name, data=b"", mac_type=b"TEXT", method=2, packed=None, crc=None, flag=0,
        date=DATE, time=TIME):
    """A Macintosh header (1Bh, 88 bytes) and its packed data."""
    packed = data if packed is None else packed
    crc = crc16(data) if crc is None else crc
    return (bytes([0x1B, method]) + name.ljust(32, b"\0")[:32] + mac_type.ljust(4, b"\0")
            + bytes(12) + struct.pack("<i", len(data)) + bytes(4) + bytes([flag])
            + bytes([0x1A, method]) + _body(name[:13], crc, date, time, len(packed), len(data))
            + packed)


END = b"\x1a\x00"


def garble(packed, password):
    return bytes(b ^ password[i % len(password)] for i, b in enumerate(packed))


def example_bytes():
    return EXAMPLE.read_bytes()


def entries_of(archive, size=-1):
    """(name, data) of every entry, the data read in pieces of `size`."""
    out = []
    for entry in archive:
        if size < 0:
            out.append((entry.name_bytes, entry.read()))
        else:
            out.append((entry.name_bytes, b"".join(entry.iter_chunks(size))))
    return out


def without_linefeeds(data):
    return data.replace(b"\r\n", b"\r")


class OneByteReader:
    """A stream with read() alone, one byte at a time; it keeps the sizes
    it was asked for."""

    def __init__(self, data):
        self.data, self.at, self.asked = data, 0, []

    def read(self, size):
        self.asked.append(size)
        piece = self.data[self.at:self.at + min(size, 1)]
        self.at += len(piece)
        return piece


class FailingReader:
    def __init__(self, data, fail_at):
        self.data, self.at, self.fail_at = data, 0, fail_at

    def read(self, size):
        if self.at >= self.fail_at:
            raise OSError(5, "the disk is failing")
        piece = self.data[self.at:min(self.at + size, self.fail_at)]
        self.at += len(piece)
        return piece


# ---------------------------------------------------------------- the module


class ModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with pellory.open(str(EXAMPLE)) as archive:
            cls.reference = entries_of(archive)

    def test_example_entries_hold_their_crc(self):
        self.assertEqual([name for name, _ in self.reference], [e[0] for e in EXAMPLE_ENTRIES])
        for (name, data), (_, mac_type, _, _, unpacked, crc, _) in zip(self.reference,
                                                                       EXAMPLE_ENTRIES):
            with self.subTest(name=name):
                raw = without_linefeeds(data) if mac_type == b"TEXT" else data
                self.assertEqual(len(raw), unpacked)
                self.assertEqual(crc16(raw), crc)
        self.assertEqual(len(self.reference[0][1]), 816)  # 19 linefeeds added

    def test_every_kind_of_source_gives_the_same_entries(self):
        data = example_bytes()

        def pipe():
            read_end, write_end = os.pipe()

            def feed():
                with os.fdopen(write_end, "wb") as out:
                    out.write(data)

            threading.Thread(target=feed).start()
            return read_end

        sources = {
            "str path": lambda: str(EXAMPLE),
            "PathLike": lambda: EXAMPLE,
            "bytes": lambda: data,
            "bytearray": lambda: bytearray(data),
            "memoryview": lambda: memoryview(data),
            "read-only memoryview slice": lambda: memoryview(b"xx" + data)[2:],
            "buffered file": lambda: open(EXAMPLE, "rb"),
            "raw file": lambda: open(EXAMPLE, "rb", buffering=0),
            "BytesIO (callbacks with seek)": lambda: io.BytesIO(data),
            "one byte at a time": lambda: OneByteReader(data),
            "pipe descriptor": pipe,
        }
        for label, make in sources.items():
            with self.subTest(source=label):
                source = make()
                with pellory.open(source, closefd=isinstance(source, int)) as archive:
                    self.assertEqual(entries_of(archive), self.reference)
                if hasattr(source, "close"):
                    source.close()

    def test_a_callback_is_asked_for_the_read_size_and_not_at_the_open(self):
        for read_size, asked in ((None, 32767), (1, 1), (4096, 4096)):
            with self.subTest(read_size=read_size):
                reader = OneByteReader(example_bytes())
                with pellory.open(reader, read_size=read_size) as archive:
                    self.assertEqual(reader.asked, [])
                    self.assertEqual(entries_of(archive), self.reference)
                self.assertEqual((min(reader.asked) >= 1, max(reader.asked)), (True, asked))

    def test_a_buffered_file_is_read_from_where_it_stands(self):
        with tempfile.TemporaryFile() as f:
            f.write(b"HEAD" + example_bytes())
            f.seek(0)
            self.assertEqual(f.read(4), b"HEAD")
            with pellory.open(f) as archive:
                self.assertEqual(entries_of(archive), self.reference)

    def test_fields_of_the_example(self):
        raw = example_bytes()
        with pellory.open(raw) as archive:
            entries = list(archive)
        for entry, (name, mac_type, method, packed, unpacked, crc, when) in zip(
                entries, EXAMPLE_ENTRIES):
            with self.subTest(name=name):
                self.assertEqual(entry.name_bytes, name)
                self.assertEqual(entry.name, name.decode("ascii"))
                self.assertEqual(entry.mac_type, mac_type)
                self.assertEqual(entry.plain_arc_flag, 0 if any(mac_type) else 1)
                self.assertEqual(entry.method, method)
                self.assertEqual(entry.packed_length, packed)
                self.assertEqual(entry.unpacked_length, unpacked)
                self.assertEqual(entry.crc, crc)
                self.assertEqual(entry.dos_date, dos_date(*when[:3]))
                self.assertEqual(entry.dos_time, dos_time(*when[3:]))
                self.assertEqual(entry.mtime, calendar.timegm(when + (0, 0, 0)))
                self.assertIsNone(entry.skipped_bytes)
                self.assertEqual(len(entry.record), pellory.RECORD_SIZE)
                self.assertEqual(struct.unpack_from("<iHHHi", entry.record, 72),
                                 (packed, entry.dos_date, entry.dos_time, crc, unpacked))
        # A Macintosh header's record is the 86 bytes after its marker and method.
        self.assertEqual(entries[0].record, raw[2:88])

    def test_fields_of_built_headers(self):
        cases = [
            # header, name_bytes, name, mac_type, flag, method, method_name
            (mac(b"Caf\x8e \xa5", b"x", b"PICT", flag=7), b"Caf\x8e \xa5", "Café •",
             b"PICT", 7, 2, "stored"),
            (plain(b"OLD.DAT", b"abc", method=1), b"OLD.DAT", "OLD.DAT", bytes(4), 1, 2,
             "stored"),
            (plain(b"A", b"", method=6), b"A", "A", bytes(4), 1, 6, "crunched6"),
            (plain(b"B", b"", method=10), b"B", "B", bytes(4), 1, 10, "unknown"),
            (mac(b"N" * 32 + b"TEXT", b"q"), b"N" * 32 + b"TEXT", "N" * 32 + "TEXT", b"TEXT",
             0, 2, "stored"),
        ]
        for header, name_bytes, name, mac_type, flag, method, method_name in cases:
            with self.subTest(name=name):
                with pellory.open(header + END) as archive:
                    entry = archive.next_entry()
                    self.assertEqual((entry.name_bytes, entry.name, entry.mac_type,
                                      entry.plain_arc_flag, entry.method, entry.method_name),
                                     (name_bytes, name, mac_type, flag, method, method_name))
                    self.assertEqual(entry.name.encode("mac_roman"), entry.name_bytes)
                    self.assertIsNone(archive.next_entry())

    def test_mtime_follows_the_zone_in_force(self):
        import time
        try:
            os.environ["TZ"] = "XST-3"  # three hours east of UTC, no summer time
            time.tzset()
            with pellory.open(EXAMPLE) as archive:
                entry = archive.next_entry()
        finally:
            os.environ["TZ"] = "UTC"
            time.tzset()
        self.assertEqual(entry.mtime, calendar.timegm((1988, 3, 7, 14, 5, 36)) - 3 * 3600)

    def test_reading_in_pieces_gives_the_same_bytes(self):
        for size in (1, 2, 3, 7, 64, 509, 4096, 100000):
            with self.subTest(size=size), pellory.open(EXAMPLE) as archive:
                self.assertEqual(entries_of(archive, size), self.reference)

    def test_readinto_and_read_zero(self):
        with pellory.open(EXAMPLE) as archive:
            entry = archive.next_entry()
            self.assertEqual(entry.read(0), b"")
            buffer = bytearray(100)
            got = []
            while True:
                n = entry.readinto(buffer)
                if n == 0:
                    break
                got.append(bytes(buffer[:n]))
            self.assertEqual(b"".join(got), self.reference[0][1])
            self.assertTrue(entry.crc_ok)
            self.assertEqual(entry.read(), b"")

    def test_entries_read_in_part_or_not_at_all_are_passed_over(self):
        for label, take in (("not read", 0), ("read in part", 10)):
            with self.subTest(label), pellory.open(EXAMPLE) as archive:
                got = []
                for index, entry in enumerate(archive):
                    if index % 2 == 0:
                        if take:
                            entry.read(take)
                    else:
                        got.append((entry.name_bytes, entry.read()))
                self.assertEqual(got, self.reference[1::2])

    def test_crc_failure(self):
        data = b"hello, world\r"
        arc = plain(b"BAD.TXT", data, crc=crc16(data) ^ 1) + plain(b"NEXT", b"next") + END
        with pellory.open(arc) as archive:
            entry = archive.next_entry()
            with self.assertRaises(pellory.CRCError) as caught:
                entry.read()
            self.assertIsInstance(caught.exception, pellory.Error)
            self.assertEqual(caught.exception.message, "File fails CRC check")
            self.assertEqual(caught.exception.data, data)
            self.assertIs(entry.crc_ok, False)
            self.assertEqual(entry.read(), b"")
            self.assertEqual(archive.next_entry().read(), b"next")
        with pellory.open(arc, crc_errors="ignore") as archive:
            entry = archive.next_entry()
            self.assertEqual(entry.read(5) + entry.read(), data)
            self.assertIs(entry.crc_ok, False)
            self.assertEqual(archive.warnings,
                             [pellory.ArchiveWarning("File fails CRC check", b"BAD.TXT")])
        with pellory.open(arc, crc_errors="warn") as archive:
            with self.assertWarns(pellory.CRCWarning):
                self.assertEqual(archive.next_entry().read(), data)

    def test_methods_not_decoded(self):
        for method, message in ((5, "Old packing method. Use Ombrix to convert"),
                                (6, "Old packing method. Use Ombrix to convert"),
                                (7, "Old packing method. Use Ombrix to convert"),
                                (10, "Unknown packing method."),
                                (255, "Unknown packing method.")):
            arc = plain(b"OLD", b"", method=method, packed=b"\x55" * 40) + plain(b"OK", b"ok") + END
            with self.subTest(method=method), pellory.open(arc) as archive:
                entry = archive.next_entry()
                self.assertFalse(entry.decoded)
                with self.assertRaises(pellory.NotDecodedError) as caught:
                    entry.read()
                self.assertEqual((caught.exception.message, caught.exception.errno),
                                 (message, 0))
                self.assertEqual(entry.read(), b"")
                self.assertEqual(archive.next_entry().read(), b"ok")

    def test_fatal_errors(self):
        good = plain(b"A", b"a")
        cases = [
            # label, source, name, message, errno
            ("no entry header", b"junk" * 10, None, " is not an archive", 0),
            ("named", b"junk" * 10, "OLD.ARC", "OLD.ARC is not an archive", 0),
            ("cut after the marker", b"\x1a", None, "Invalid header in archive", 0),
            ("invalid squeeze tree", good + plain(b"S", b"x", method=4, packed=b"\xff\x7f"),
             None, "File has an invalid decode tree", 0),
            ("crunched with 11 bits", good + plain(b"C", b"x", method=8, packed=b"\x0b\x00"),
             None, "File crunched with wrong number of bits", 0),
            ("a failing read", FailingReader(good + good, len(good) + 5), None,
             "Can't read archive file.", 0),
        ]
        for label, source, name, message, error in cases:
            with self.subTest(label), pellory.open(source, name=name) as archive:
                with self.assertRaises(pellory.FatalError) as caught:
                    for entry in archive:
                        entry.read()
                self.assertEqual((caught.exception.message, caught.exception.errno),
                                 (message, error))
                # After a fatal error the archive stays stopped.
                with self.assertRaises(pellory.FatalError):
                    archive.next_entry()

    def test_a_path_that_is_no_archive_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "JUNK.ARC")
            pathlib.Path(path).write_bytes(b"no archive here")
            with pellory.open(path) as archive, self.assertRaises(pellory.FatalError) as caught:
                archive.next_entry()
            self.assertEqual(caught.exception.message, path + " is not an archive")
            self.assertEqual(archive.skipped_bytes, 15)
            for where, error in ((os.path.join(folder, "missing"), 2), (folder, 21)):
                with self.subTest(where), self.assertRaises(pellory.FatalError) as caught:
                    pellory.open(where)
                self.assertEqual((caught.exception.message, caught.exception.errno),
                                 ("Can't open archive file.", error))

    def test_the_callbacks_error_is_the_cause(self):
        with pellory.open(FailingReader(b"", 0)) as archive:
            with self.assertRaises(pellory.FatalError) as caught:
                archive.next_entry()
        self.assertIsInstance(caught.exception.__cause__, OSError)

    def test_password(self):
        data = b"secret minutes\r"
        arc = plain(b"SAFE.TXT", data, packed=garble(data, b"SECRET")) + END
        for password, expected in ((b"SECRET", data), ("SECRET", data),
                                   (None, garble(data, b"SECRET")), (b"secret", None)):
            with self.subTest(password=password), pellory.open(arc, password,
                                                               crc_errors="ignore") as archive:
                entry = archive.next_entry()
                got = entry.read()
                self.assertEqual(entry.crc_ok, expected == data)
                if expected is not None:
                    self.assertEqual(got, expected)

    def test_linefeeds(self):
        text = b"one\rtwo\r\nthree"
        arc = (mac(b"Notes", text, b"TEXT") + mac(b"Bin", text, b"BINA")
               + mac(b"Lower", text, b"text") + plain(b"DOS.TXT", text) + END)
        added = b"one\r\ntwo\r\n\nthree"
        for linefeeds, first in ((True, added), (False, text)):
            with self.subTest(linefeeds=linefeeds), pellory.open(arc,
                                                                 linefeeds=linefeeds) as archive:
                self.assertEqual([data for _, data in entries_of(archive)],
                                 [first, text, text, text])

    def test_bad_headers_are_warnings(self):
        arc = (b"junk" + plain(b"A", b"a") + b"\x00\x01" + mac(b"B", b"b") + plain(b"C", b"c")
               + END)
        with pellory.open(arc) as archive:
            entries = list(archive)
        self.assertEqual([(e.name_bytes, e.skipped_bytes) for e in entries],
                         [(b"A", 4), (b"B", 2), (b"C", None)])
        self.assertEqual([str(w) for w in archive.warnings],
                         ["An archive entry has a bad header. 4 bytes skipped.",
                          "An archive entry has a bad header. 2 bytes skipped."])
        cases = [
            # label, archive, warnings at the end
            ("no end-of-archive header", plain(b"A", b"a"), [(None, 0)]),
            ("junk at the end", plain(b"A", b"a") + b"tail", [(None, 4)]),
            ("a MacBinary header", bytes(128) + plain(b"A", b"a") + END, []),
        ]
        for label, arc, expected in cases:
            with self.subTest(label), pellory.open(arc) as archive:
                self.assertEqual(entries_of(archive), [(b"A", b"a")])
                self.assertEqual([(w.name, w.skipped_bytes) for w in archive.warnings], expected)

    def test_misuse(self):
        archive = pellory.open(EXAMPLE)
        first = archive.next_entry()
        archive.next_entry()
        with self.assertRaises(ValueError):
            first.read()
        self.assertEqual(first.name, "Read Me")  # the fields stay
        archive.close()
        archive.close()
        self.assertTrue(archive.closed)
        with self.assertRaises(ValueError):
            archive.next_entry()
        with self.assertRaises(TypeError):
            pellory.open(3.5)
        with self.assertRaises(ValueError):
            pellory.open(b"", crc_errors="loud")
        self.assertEqual(pellory.library_version(), "1.1a")

    def test_one_archive_per_thread(self):
        data = example_bytes()
        failures = []

        def work(index):
            try:
                for _ in range(20):
                    source = data if index % 2 else EXAMPLE
                    with pellory.open(source) as archive:
                        if entries_of(archive, 1000 + index) != self.reference:
                            failures.append(index)
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(e)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


class SpecTest(unittest.TestCase):
    NAMES = [b"README.DOC", b"Read Me", b"README", b"A.B", b"AXB", b"A", b"AB", b"ABC.TXT",
             b"ABC.TX", b"X.Y.Z", b"DOT.", b".HIDDEN", b"ab?", b"budget.txt"]
    # spec: the names it chooses
    CASES = {
        b"*": [b"Read Me", b"README", b"AXB", b"A", b"AB", b"DOT.", b"ab?"],
        b"*.*": NAMES,
        b"read*": [b"Read Me", b"README"],
        b"read*.*": [b"README.DOC", b"Read Me", b"README"],
        b"A:B": [b"A.B", b"AXB"],
        b"A:": [b"A", b"AB"],
        b"A*Z.TXT": [b"ABC.TXT"],
        b"*.txt": [b"ABC.TXT", b"budget.txt"],
        b"*.T:": [b"ABC.TX"],
        b"X.*": [b"X.Y.Z"],
        b"X.Y.Z": [b"X.Y.Z"],
        b".*": [b".HIDDEN"],
        b"ab?": [b"ab?"],
        b"AB:": [b"AB", b"ab?"],
        b"": [],
    }

    def test_table(self):
        for spec, chosen in self.CASES.items():
            with self.subTest(spec=spec):
                self.assertEqual([n for n in self.NAMES if pellory.match_spec(n, spec)], chosen)

    def test_only_the_first_32_bytes_count(self):
        self.assertTrue(pellory.match_spec(b"N" * 32 + b"EXTRA", b"N" * 32 + b"OTHER"))

    @unittest.skipUnless(PROGRAM, "PELLORY_PROGRAM names no pellory command")
    def test_same_choice_as_the_command_line(self):
        arc = b"".join(plain(n, n) for n in self.NAMES) + END
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "S.ARC")
            pathlib.Path(path).write_bytes(arc)
            for spec in self.CASES:
                if not spec:
                    continue
                with self.subTest(spec=spec):
                    out = subprocess.run([PROGRAM, "l", path, spec], capture_output=True,
                                         check=True).stdout.split(b"\n")
                    listed = [line[:13].rstrip() for line in out[5:-3]]
                    self.assertEqual(listed, [n for n in self.NAMES
                                              if pellory.match_spec(n, spec)])


class ProgressTest(unittest.TestCase):
    def test_shown_late_seldom_and_cleared(self):
        now = [0.0]
        stream = io.StringIO()
        progress = pellory.Progress(stream, total=4096, position=lambda: 1024, enabled=True,
                                    clock=lambda: now[0], delay=1.0, interval=0.25, width=40)
        progress.update("A", 10)
        self.assertEqual(stream.getvalue(), "")  # not in the first second
        now[0] = 1.0
        progress.update("A", 10)
        now[0] = 1.1
        progress.update("A", 10)  # too soon after the last line
        now[0] = 1.3
        progress.update("B\x1b", 10)
        progress.clear()
        progress.clear()
        self.assertEqual(stream.getvalue(),
                         "\r 25% 1.0 KiB of 4.0 KiB  A\x1b[K"
                         "\r 25% 1.0 KiB of 4.0 KiB  B?\x1b[K\r\x1b[K")

    def test_without_a_size_and_off_a_terminal(self):
        stream = io.StringIO()
        progress = pellory.Progress(stream, enabled=True, clock=lambda: 5.0, delay=0)
        progress.update("X", 3 << 20)
        self.assertEqual(stream.getvalue(), "\r3.0 MiB written  X\x1b[K")
        quiet = io.StringIO()
        progress = pellory.Progress(quiet, clock=lambda: 5.0, delay=0)
        progress.update("X", 1)
        progress.clear()
        self.assertEqual(quiet.getvalue(), "")


# ---------------------------------------------------------------- the command


class CommandTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def write(self, name, data):
        path = self.folder / name
        path.write_bytes(data)
        return str(path)

    def run_command(self, *args, stdin=None, cwd=None):
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8",
                   PYTHONPATH=os.pathsep.join([str(SOURCE / "python"),
                                               os.environ.get("PYTHONPATH", "")]))
        done = subprocess.run([sys.executable, "-m", "pellory", *args], input=stdin,
                              capture_output=True, env=env, cwd=cwd or self.folder, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "surrogateescape"), \
            done.stderr.decode("utf-8", "surrogateescape")

    def files(self, folder):
        """name: (bytes, mtime) of every file in the folder."""
        out = {}
        for entry in os.scandir(folder):
            st = entry.stat(follow_symlinks=False)
            if stat.S_ISREG(st.st_mode):
                out[entry.name] = (pathlib.Path(entry.path).read_bytes(), int(st.st_mtime))
        return out

    # list

    def test_list_table(self):
        self.assertEqual(self.run_command("list", str(EXAMPLE)), (0, """\
Name                             Kind  Method        Length     Packed  Date                 CRC
Read Me                          TEXT  squashed         797        561  1988-03-07 14:05:36  1ED5
README.DOC                       ibm   stored           186        186  1988-03-07 14:05:36  CCF8
BUDGET.TXT                       ibm   squeezed        1382        676  1989-01-02 09:30:00  0370
Banner Art                       BINA  packed           845        325  1990-06-14 16:45:10  3730
MINUTES.TXT                      ibm   crunched         839        508  1991-04-05 20:15:00  8DBC
""", ""))

    def test_list_json_holds_every_field(self):
        status, out, err = self.run_command("list", "--json", str(EXAMPLE))
        self.assertEqual((status, err), (0, ""))
        lines = [json.loads(line) for line in out.splitlines()]
        with pellory.open(EXAMPLE) as archive:
            entries = list(archive)
        self.assertEqual(len(lines), len(entries))
        for line, entry in zip(lines, entries):
            self.assertEqual(line, {
                "name": entry.name, "name_hex": entry.name_bytes.hex(),
                "mac_type": entry.mac_type.decode("latin-1"),
                "mac_type_hex": entry.mac_type.hex(), "plain_arc_flag": entry.plain_arc_flag,
                "method": entry.method, "method_name": entry.method_name,
                "packed_length": entry.packed_length, "unpacked_length": entry.unpacked_length,
                "dos_date": entry.dos_date, "dos_time": entry.dos_time, "crc": entry.crc,
                "mtime": entry.mtime, "record": entry.record.hex(), "skipped_bytes": None})

    def test_list_mac_roman_names_and_bad_headers(self):
        path = self.write("M.ARC", mac(b"Caf\x8e", b"x", b"PICT") + b"??" + plain(b"Z", b"z"))
        status, out, err = self.run_command("list", "--json", path)
        self.assertEqual(status, 1)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([(x["name"], x["name_hex"], x["skipped_bytes"]) for x in lines],
                         [("Café", "436166 8e".replace(" ", ""), None), ("Z", "5a", 2)])
        self.assertEqual(err, "pellory: %s: An archive entry has a bad header. 2 bytes skipped.\n"
                              "pellory: %s: An archive entry has a bad header. 0 bytes skipped.\n"
                         % (path, path))

    def test_list_from_standard_input_and_fatal(self):
        status, out, err = self.run_command("list", "-", stdin=example_bytes())
        self.assertEqual((status, len(out.splitlines()), err), (0, 6, ""))
        path = self.write("J.ARC", b"junk")
        self.assertEqual(self.run_command("list", path),
                         (2, "Name                             Kind  Method        Length     "
                             "Packed  Date                 CRC\n",
                          "pellory: %s: Fatal error: %s is not an archive\n" % (path, path)))

    # test

    def test_test_statuses(self):
        data = b"data\r"
        cases = [
            # label, archive, status, lines after the archive's name
            ("good", plain(b"A", data) + mac(b"B b", data) + END, 0,
             ["A: ok", "B b: ok", "2 entries, no problems"]),
            ("bad CRC", plain(b"A", data, crc=1) + END, 1,
             ["A: File fails CRC check", "1 entry, 1 problem"]),
            ("not decoded", plain(b"OLD", method=5, packed=b"zz") + plain(b"N", method=12) + END,
             1, ["OLD: Old packing method. Use Ombrix to convert", "N: Unknown packing method.",
                 "2 entries, 2 problems"]),
            ("bad header", b"xyz" + plain(b"A", data) + END, 1,
             ["An archive entry has a bad header. 3 bytes skipped.", "A: ok",
              "1 entry, 1 problem"]),
            ("fatal", plain(b"A", data) + plain(b"S", method=4, packed=b"\xff\xff") + END, 2,
             ["A: ok", "Fatal error: File has an invalid decode tree"]),
            ("not an archive", b"nothing", 2, ["Fatal error: {path} is not an archive"]),
        ]
        for label, arc, status, lines in cases:
            with self.subTest(label):
                path = self.write("T.ARC", arc)
                expected = "".join("%s: %s\n" % (path, line.format(path=path)) for line in lines)
                self.assertEqual(self.run_command("test", path), (status, expected, ""))
        self.assertEqual(os.listdir(self.folder), ["T.ARC"])  # nothing written

    def test_test_several_archives_and_a_password(self):
        data = b"secret\r"
        safe = self.write("SAFE.ARC", plain(b"S", data, packed=garble(data, b"PASS")) + END)
        missing = str(self.folder / "MISSING.ARC")
        self.assertEqual(self.run_command("test", "--password", "pass", safe),
                         (0, "%s: S: ok\n%s: 1 entry, no problems\n" % (safe, safe), ""))
        status, out, _ = self.run_command("test", safe, missing, str(EXAMPLE))
        self.assertEqual(status, 2)
        self.assertIn(safe + ": S: File fails CRC check\n", out)
        self.assertIn(missing + ": Fatal error: Can't open archive file. "
                      "(No such file or directory)\n", out)
        self.assertTrue(out.endswith(str(EXAMPLE) + ": 5 entries, no problems\n"))

    # extract

    EXPECTED_FILES = {
        name.decode(): (unpacked + (19 if mac_type == b"TEXT" else 0), when)
        for name, mac_type, _, _, unpacked, _, when in EXAMPLE_ENTRIES
    }

    def test_extract_into_a_folder(self):
        status, out, err = self.run_command("extract", "-C", "out/sub", str(EXAMPLE))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "".join("Extracting: %s\n" % n.decode()
                                      for n, *_ in EXAMPLE_ENTRIES))
        files = self.files(self.folder / "out" / "sub")
        self.assertEqual({name: (len(data), mtime) for name, (data, mtime) in files.items()},
                         {name: (size, calendar.timegm(when + (0, 0, 0)))
                          for name, (size, when) in self.EXPECTED_FILES.items()})
        with pellory.open(EXAMPLE) as archive:
            self.assertEqual({name.decode(): data for name, data in entries_of(archive)},
                             {name: data for name, (data, _) in files.items()})

    @unittest.skipUnless(PROGRAM, "PELLORY_PROGRAM names no pellory command")
    def test_extract_writes_what_the_command_line_writes(self):
        (self.folder / "a").mkdir()
        (self.folder / "b").mkdir()
        subprocess.run([PROGRAM, "x", str(EXAMPLE)], cwd=self.folder / "a", check=True,
                       capture_output=True, env=dict(os.environ, TZ="UTC"))
        self.assertEqual(self.run_command("extract", str(EXAMPLE), cwd=self.folder / "b")[0], 0)
        self.assertEqual(self.files(self.folder / "b"), self.files(self.folder / "a"))

    def test_extract_specs(self):
        cases = [
            # specs, files written, status, error lines
            (["*.txt"], ["BUDGET.TXT", "MINUTES.TXT"], 0, []),
            (["read*"], ["Read Me"], 0, []),
            (["read*.*", "BANNER*"], ["Read Me", "README.DOC", "Banner Art"], 0, []),
            (["*"], ["Read Me", "Banner Art"], 0, []),
            (["b:dget.txt", "*.zip"], ["BUDGET.TXT"], 1, ["*.zip: no entry matches"]),
        ]
        for specs, written, status, errors in cases:
            with self.subTest(specs=specs):
                out_dir = self.folder / "-".join(specs).replace("*", "_")
                done = self.run_command("extract", "-C", str(out_dir), str(EXAMPLE), *specs)
                self.assertEqual(done, (status, "".join("Extracting: %s\n" % n for n in written),
                                        "".join("pellory: %s\n" % e for e in errors)))
                self.assertEqual(sorted(os.listdir(out_dir)), sorted(written))

    def test_keep_existing_and_replace(self):
        out_dir = self.folder / "out"
        out_dir.mkdir()
        (out_dir / "README.DOC").write_bytes(b"mine")
        os.utime(out_dir / "README.DOC", (1000, 1000))
        other = self.folder / "other"
        other.write_bytes(b"linked")
        os.link(other, out_dir / "BUDGET.TXT")  # a hard link: made anew, not written through
        status, out, err = self.run_command("extract", "-C", str(out_dir), "--keep-existing",
                                            str(EXAMPLE), "readme.doc", "budget.txt")
        self.assertEqual((status, out, err),
                         (0, "Skipping: README.DOC (exists)\nSkipping: BUDGET.TXT (exists)\n", ""))
        self.assertEqual(self.files(out_dir)["README.DOC"], (b"mine", 1000))
        status, out, err = self.run_command("extract", "-C", str(out_dir), str(EXAMPLE),
                                            "readme.doc", "budget.txt")
        self.assertEqual((status, out, err),
                         (0, "Extracting: README.DOC\nExtracting: BUDGET.TXT\n", ""))
        files = self.files(out_dir)
        self.assertEqual({n: (len(d), t) for n, (d, t) in files.items()},
                         {"README.DOC": (186, calendar.timegm((1988, 3, 7, 14, 5, 36))),
                          "BUDGET.TXT": (1382, calendar.timegm((1989, 1, 2, 9, 30, 0)))})
        self.assertEqual(other.read_bytes(), b"linked")

    def test_mac_names(self):
        arc = self.write("MAC.ARC", mac(b"Notes 1/2 \x8e", b"n\r") + mac(b"Plain", b"p\r",
                                                                          b"BINA") + END)
        when = calendar.timegm((1988, 3, 7, 14, 5, 36))
        cases = [
            # options, files, status, output, errors
            (["--mac-names"], {"Notes 1:2 é": (b"n\r\n", when), "Plain": (b"p\r", when)}, 0,
             "Extracting: Notes 1:2 é\nExtracting: Plain\n", ""),
            ([], {"Plain": (b"p\r", when)}, 1, "Extracting: Plain\n",
             "pellory: Notes 1/2 \udc8e: refused: the name would leave the folder\n"),
            # Only a to z are matched blind to their case.
            (["--mac-names", "notes 1/2 É"], {}, 1, "",
             "pellory: notes 1/2 É: no entry matches\n"),
            (["--mac-names", "notes 1/2 é"], {"Notes 1:2 é": (b"n\r\n", when)}, 0,
             "Extracting: Notes 1:2 é\n", ""),
        ]
        for options, files, status, out, err in cases:
            with self.subTest(options=options):
                out_dir = self.folder / ("out%d" % len(os.listdir(self.folder)))
                specs = [o for o in options if not o.startswith("--")]
                flags = [o for o in options if o.startswith("--")]
                done = self.run_command("extract", "-C", str(out_dir), *flags, arc, *specs)
                self.assertEqual(done, (status, out, err))
                self.assertEqual(self.files(out_dir), files)

    def test_names_that_leave_the_folder_are_refused(self):
        arc = self.write("EVIL.ARC", b"".join(mac(name, b"evil") for name in (
            b"../escape", b"/tmp/abs", b"..", b".", b"", b"a/b")) + plain(b"GOOD", b"good")
            + END)
        for flags in ([], ["--mac-names"]):
            with self.subTest(flags=flags):
                out_dir = self.folder / ("out%d" % len(flags))
                status, out, err = self.run_command("extract", "-C", str(out_dir), *flags, arc)
                written = ["..:escape", ":tmp:abs", "a:b"] if flags else []
                self.assertEqual((status, out), (1, "".join(
                    "Extracting: %s\n" % n for n in written + ["GOOD"])))
                refused = {"../escape": "leave", "/tmp/abs": "leave", "..": "leave",
                           ".": "leave", '""': "empty", "a/b": "leave"}
                if flags:  # "/" is written as ":" then
                    refused = {n: r for n, r in refused.items() if "/" not in n}
                self.assertEqual(err, "".join(
                    "pellory: %s: refused: %s\n" % (n, "the name would leave the folder"
                                                    if r == "leave" else "the name is empty")
                    for n, r in refused.items()))
                expected = {"GOOD"} | ({"..:escape", ":tmp:abs", "a:b"} if flags else set())
                self.assertEqual(set(os.listdir(out_dir)), expected)
                # Nothing was made beside the folders written into.
                made = ["out%d" % k for k in range(len(flags) + 1)]
                self.assertEqual(sorted(os.listdir(self.folder)), sorted(["EVIL.ARC"] + made))

    def test_links_folders_and_the_archive_are_not_replaced(self):
        out_dir = self.folder / "out"
        out_dir.mkdir()
        outside = self.folder / "outside"
        outside.write_bytes(b"keep me")
        os.symlink(outside, out_dir / "LINK")
        (out_dir / "DIR").mkdir()
        arc_path = out_dir / "SELF.ARC"
        arc = plain(b"LINK", b"x") + plain(b"DIR", b"y") + plain(b"SELF.ARC", b"z") + plain(
            b"NEW", b"new") + END
        arc_path.write_bytes(arc)
        status, out, err = self.run_command("extract", "-C", str(out_dir), str(arc_path))
        self.assertEqual((status, out, err), (1, "Extracting: NEW\n",
                                              "pellory: LINK: refused: it exists and is not a "
                                              "regular file\n"
                                              "pellory: DIR: refused: it exists and is not a "
                                              "regular file\n"
                                              "pellory: SELF.ARC: refused: it is the archive\n"))
        self.assertEqual(outside.read_bytes(), b"keep me")
        self.assertTrue(os.path.islink(out_dir / "LINK"))
        self.assertEqual(arc_path.read_bytes(), arc)
        self.assertEqual((out_dir / "NEW").read_bytes(), b"new")

    def test_extract_problems(self):
        data = b"payload\r"
        cases = [
            # label, archive, status, files, errors
            ("bad CRC", plain(b"A", data, crc=7) + END, 1, {"A": data},
             ["A: File fails CRC check"]),
            ("not decoded", plain(b"OLD", method=6, packed=b"x") + plain(b"B", data) + END, 1,
             {"B": data}, ["OLD: Old packing method. Use Ombrix to convert"]),
            ("bad header", b"12345" + plain(b"A", data), 1, {"A": data},
             ["{path}: An archive entry has a bad header. 5 bytes skipped.",
              "{path}: An archive entry has a bad header. 0 bytes skipped."]),
            ("fatal", plain(b"A", data) + b"\x1a", 2, {"A": data},
             ["{path}: Fatal error: Invalid header in archive"]),
        ]
        for label, arc, status, files, errors in cases:
            with self.subTest(label):
                path = self.write("P.ARC", arc)
                out_dir = self.folder / label.replace(" ", "_")
                got = self.run_command("extract", "-C", str(out_dir), path)
                self.assertEqual((got[0], got[2]), (status, "".join(
                    "pellory: %s\n" % e.format(path=path) for e in errors)))
                self.assertEqual({n: d for n, (d, _) in self.files(out_dir).items()}, files)
                self.assertEqual(int(os.stat(out_dir / "A" if "A" in files else out_dir / "B")
                                     .st_mtime), calendar.timegm((1988, 3, 7, 14, 5, 36)))

    def test_usage_errors(self):
        for args in ([], ["frobnicate"], ["list"], ["extract", "--bogus", "X.ARC"]):
            with self.subTest(args=args):
                status, out, err = self.run_command(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertIn("usage:", err)


if __name__ == "__main__":
    unittest.main()
