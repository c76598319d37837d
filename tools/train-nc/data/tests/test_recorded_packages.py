"""The split by whole source package and the readers of sound bundles, on small made-up files."""

import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import recorded_packages as rp  # noqa: E402

WAV = b"RIFF" + struct.pack("<I", 36 + 4) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + \
    b"data" + struct.pack("<I", 4) + b"\x01\x00\x02\x00"
OGG = b"OggS" + bytes(40)
WEBP = b"RIFF" + struct.pack("<I", 8) + b"WEBPVP8 "


def manifest(items, babble=()):
    return {"items": items, "babble_speakers": list(babble)}


class SplitCheck(unittest.TestCase):
    def test_refuses_a_source_package_in_both_sets(self):
        cases = [
            # Two binary packages of one source package, one in each set.
            ([{"speech_package": "asterisk-core-sounds-en-g722"}], [{"speech_package": "asterisk-core-sounds-ru-g722"}],
             ["asterisk-core-sounds"]),
            # Speech in one set, noise of the same package in the other.
            ([{"noise_package": "hedgewars-data"}], [{"speech_package": "hedgewars-data"}], ["hedgewars"]),
            # A package not in the catalogue is its own source.
            ([{"noise_package": "other-data"}], [{"noise_package": "other-data"}], ["other-data"]),
            ([{"speech_package": "klettres-data"}], [{"speech_package": "ktuberling-data"}, {}], []),
        ]
        for train, heldout, shared in cases:
            with self.subTest(train=train, heldout=heldout):
                self.assertEqual(rp.shared_sources(manifest(train), manifest(heldout)), shared)

    def test_babble_talkers_count_as_recordings(self):
        train = manifest([{}], babble=["recorded:ktuberling-data/fr", "espeak:en+m1"])
        heldout = manifest([{"speech_package": "ktuberling-data"}])
        self.assertEqual(rp.shared_sources(train, heldout), ["ktuberling"])

    def test_catalogue_keeps_every_source_package_in_one_set(self):
        splits = {}
        for package in rp.PACKAGES:
            splits.setdefault(package.source, set()).add(package.split)
        self.assertEqual({s: v for s, v in splits.items() if len(v) > 1}, {})
        self.assertEqual({p.split for p in rp.PACKAGES}, {rp.TRAIN, rp.HELDOUT})
        for package in rp.PACKAGES:
            self.assertTrue(all(kind in rp.RECORDED_KINDS for _, kind in package.noise), package.name)

    def test_training_leaves_out_files_that_a_held_out_package_ships_and_laughter(self):
        def put(root, relative, data):
            os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
            with open(os.path.join(root, relative), "wb") as f:
                f.write(data)
        other = WAV[:-4] + b"\x03\x00\x04\x00"
        with tempfile.TemporaryDirectory() as root:
            put(root, "tuxtype-data/usr/share/tuxtype/sounds/harp.wav", WAV)
            put(root, "tuxmath-data/usr/share/tuxmath/sounds/harp.wav", WAV)
            put(root, "tuxmath-data/usr/share/tuxmath/sounds/tock.wav", other)
            put(root, "tuxmath-data/usr/share/tuxmath/sounds/Giggle2.wav", other + b"\x01\x00")
            put(root, "ktuberling-data/usr/share/ktuberling/sounds/de/hat.wav", other + b"\x00\x00")
            put(root, "klettres-data/usr/share/klettres/de/alpha/a.ogg", other + b"\x00\x00")
            put(root, "klettres-data/usr/share/klettres/de/alpha/b.ogg", OGG)
            noise = rp.recorded_noise(root, rp.TRAIN)["recorded-effects"]["tuxmath-data"]
            self.assertEqual([os.path.basename(f) for f in noise], ["tock.wav"])
            speech = rp.recorded_speakers(root, rp.TRAIN)["klettres-data/de"]
            self.assertEqual([os.path.basename(f) for f in speech], ["b.ogg"])
            self.assertEqual(len(rp.recorded_noise(root, rp.HELDOUT)["recorded-effects"]["tuxtype-data"]), 1)


class Bundles(unittest.TestCase):
    def rcc(self, payloads):
        data = b"".join(struct.pack(">I", len(p)) + p for p in payloads)
        start = 20
        tree = names = start + len(data)
        return b"qres" + struct.pack(">IIII", 1, tree, start, names) + data + b"\x00" * 8

    def test_rcc_keeps_sounds_plain_and_compressed_and_skips_the_rest(self):
        compressed = struct.pack(">I", len(WAV)) + zlib.compress(WAV)
        bundle = self.rcc([b"\x89PNG....", OGG, WEBP, compressed, WAV])
        self.assertEqual(rp.rcc_sounds(bundle), [OGG, WAV, WAV])

    def test_rcc_refuses_what_is_not_a_bundle(self):
        with self.assertRaises(ValueError):
            rp.rcc_sounds(b"RIFF" + bytes(30))
        with self.assertRaises(ValueError):
            rp.rcc_sounds(b"qres" + struct.pack(">IIII", 9, 0, 0, 0))

    def test_cat_gives_each_entry_without_its_name_or_trailing_bytes(self):
        entries = [b"\x05hello" + WAV + b"\x00\x00", b"\x03abc" + b"not a wav"]
        offset = 8 * len(entries)
        table, body = b"", b""
        for entry in entries:
            table += struct.pack("<II", (offset + len(body)) | 0x80000000, len(entry))
            body += entry
        self.assertEqual(rp.cat_sounds(table + body), [WAV])
        with self.assertRaises(ValueError):
            rp.cat_sounds(struct.pack("<II", 0x80000000 | 16, 4) + struct.pack("<II", 0x80000000 | 999, 4) + bytes(8))

    def test_unbundle_writes_sounds_of_a_package_once(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "gcompris-qt-data", "usr", "share", "gcompris-qt", "rcc")
            os.makedirs(folder)
            with open(os.path.join(folder, "instruments.rcc"), "wb") as f:
                f.write(self.rcc([OGG, WAV]))
            rp.unbundle(root)
            rp.unbundle(root)
            noise = rp.recorded_noise(root, rp.TRAIN)
            files = noise["recorded-instrument"]["gcompris-qt-data"]
            self.assertEqual([os.path.basename(f) for f in files], ["0000.ogg", "0001.wav"])
            self.assertEqual(rp.package_of(files[0], root), "gcompris-qt-data")


if __name__ == "__main__":
    unittest.main()
