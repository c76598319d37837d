#!/usr/bin/python3
"""Recorded speech and noise from Debian packages: which packages, what their files are, how
their sound bundles are unpacked, and the split by whole source package.

Every package is unpacked (never installed) into its own folder, PACKAGES_DIR/<package>/, by
tools/train-nc/install-deps; sound files packed in bundles (resource bundles of educational
software, a game's sample catalogue) are written out beside them, under unbundled/. Each file
the recipe uses is named with its Debian package, so a manifest tells where every recording
came from. A package, and with it its source package, belongs to one set only: held-out files
come from packages that no training file comes from.

Text comes from installed packages that share folders (every fortune package writes to one):
installed_files names the files that given packages wrote there, so that another package
installed beside them never joins a recipe's sentences.

  recorded_packages.py list                  the binary packages to unpack, one a line
  recorded_packages.py unbundle PACKAGES_DIR writes out the sound files of the bundles

Standard library only, so that the split check runs without numpy.
"""

import functools
import glob
import hashlib
import os
import re
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass, field

TRAIN, HELDOUT = "train", "heldout"
AUDIO_SUFFIXES = (".wav", ".ogg", ".oga", ".opus", ".flac", ".gsm", ".g722")
# Kinds of recorded noise; each noise file has one.
RECORDED_KINDS = ("recorded-music", "recorded-ambient", "recorded-instrument", "recorded-percussion",
                  "recorded-machine", "recorded-effects")


@dataclass(frozen=True)
class Package:
    """One binary package: its source package, the set it belongs to, and rules that name
    its speech files (pattern, speaker from the match) and its noise files (pattern, kind)."""
    name: str
    source: str
    split: str
    speech: tuple = ()
    noise: tuple = ()
    bundles: tuple = field(default=())


def _core_sounds(language):
    return Package(f"asterisk-core-sounds-{language}-g722", "asterisk-core-sounds", TRAIN,
                   speech=((r"usr/share/asterisk/sounds/[^/_]+_[^/_]+_[^/_]+_([^/]+)/.*\.g722$", 1),))


# The held-out packages are fixed, so that tables of different runs measure the same sources.
PACKAGES = (
    # Speech: telephony prompts of five speakers (wideband), two more prompt sets (GSM at
    # 8 kHz), the spoken letters and syllables of an alphabet tutor, the spoken words of a
    # drawing toy (many languages each), and the voices of a game.
    *(_core_sounds(language) for language in ("en", "es", "fr", "it", "ru")),
    Package("asterisk-prompt-fr-armelle", "asterisk-prompt-fr-armelle", TRAIN,
            speech=((r"usr/share/asterisk/sounds/fr/.*\.gsm$", "armelle"),)),
    Package("asterisk-prompt-es-co", "asterisk-prompt-es-co", HELDOUT,
            speech=((r"usr/share/asterisk/sounds/es/.*\.gsm$", "es-co"),)),
    Package("klettres-data", "klettres", TRAIN,
            speech=((r"usr/share/klettres/([^/]+)/(alpha|syllab)/[^/]+\.ogg$", 1),)),
    Package("ktuberling-data", "ktuberling", HELDOUT,
            speech=((r"usr/share/ktuberling/sounds/([^/]+)/[^/]+\.(wav|ogg|opus)$", 1),)),
    # Prompts of one more speaker (wideband), without the tones and the silences of the set.
    Package("asterisk-prompt-it-menardi-wav", "asterisk-prompt-it", TRAIN,
            speech=((r"usr/share/asterisk/sounds/it_IT_f_Menardi/(?!silence/)(?:[^/]+/)?"
                     r"(?!beep|ascending|descending)[^/]+\.wav$", "menardi"),)),
    # Acted dialogue of a puzzle game in two languages: the two heroes of each (the other
    # characters say too little to fill an utterance).
    *(Package(f"fillets-ng-data-{language}", "fillets-ng-data", TRAIN,
              speech=((rf"usr/share/games/fillets-ng/sound/[^/]+/{language}/[^/-]+-([mv])-[^/]+\.ogg$", 1),))
      for language in ("cs", "nl")),
    Package("hedgewars-data", "hedgewars", TRAIN,
            speech=((r"Data/Sounds/voices/([^/]+)/[^/]+\.ogg$", 1),),
            noise=((r"Data/Music/[^/]+\.ogg$", "recorded-music"),
                   (r"Data/Sounds/[^/]+\.ogg$", "recorded-effects"))),
    # Noise: music, sample libraries, a children's suite's sound bundles, game and desktop sounds.
    Package("asterisk-moh-opsound-g722", "asterisk-moh-opsound", TRAIN,
            noise=((r"usr/share/asterisk/moh/[^/]+\.g722$", "recorded-music"),)),
    Package("sonic-pi-samples", "sonic-pi", TRAIN,
            noise=((r"samples/(ambi|vinyl)_[^/]+\.flac$", "recorded-ambient"),
                   (r"samples/(bd|drum|sn|perc|tabla)_[^/]+\.flac$", "recorded-percussion"),
                   (r"samples/(bass|guit|mehackit)_[^/]+\.flac$", "recorded-instrument"),
                   (r"samples/loop_[^/]+\.flac$", "recorded-music"),
                   (r"samples/(elec|glitch|misc)_[^/]+\.flac$", "recorded-effects"))),
    Package("gcompris-qt-data", "gcompris-qt", TRAIN, bundles=("rcc",),
            noise=((r"unbundled/instruments\.rcc/", "recorded-instrument"),
                   (r"unbundled/explore_world_music\.rcc/", "recorded-music"),
                   (r"unbundled/(canal_lock|railroad|traffic|mining|gravity)\.rcc/", "recorded-machine"),
                   (r"unbundled/(explore_farm_animals|explore_world_animals|watercycle)\.rcc/", "recorded-ambient"),
                   (r"unbundled/[^/]+\.rcc/", "recorded-effects"))),
    Package("frozen-bubble-data", "frozen-bubble", TRAIN,
            noise=((r"frozen-bubble/snd/[^/]+\.(wav|ogg)$", "recorded-effects"),)),
    Package("pingus-data", "pingus", TRAIN,
            noise=((r"data/sounds/[^/]+\.(wav|ogg)$", "recorded-effects"),)),
    Package("tuxmath-data", "tuxmath", TRAIN,
            noise=((r"tuxmath/sounds/[^/]+\.(wav|ogg)$", "recorded-effects"),)),
    Package("oxygen-sounds", "oxygen-sounds", TRAIN,
            noise=((r"usr/share/sounds/.*\.(ogg|oga|wav)$", "recorded-effects"),)),
    Package("gnome-audio", "gnome-audio", TRAIN,
            noise=((r"usr/share/sounds/.*\.(ogg|oga|wav)$", "recorded-effects"),)),
    # Drum kits of a drum machine: percussion only.
    Package("hydrogen-data", "hydrogen", TRAIN,
            noise=((r"hydrogen/data/drumkits/.*\.(wav|flac)$", "recorded-percussion"),)),
    Package("hydrogen-drumkits", "hydrogen-drumkits", TRAIN,
            noise=((r"hydrogen/data/drumkits/.*\.(wav|flac)$", "recorded-percussion"),)),
    # A city builder's and a transport game's sounds: industry, traffic and vehicles are
    # machines; farms, parks, homes and the landscapes are ambient.
    Package("lincity-ng-data", "lincity-ng", TRAIN,
            noise=((r"sounds/(Click|Window)[^/]*\.wav$", "recorded-effects"),
                   (r"sounds/(Blacksmith|Build|CoalMine|DirtTrack|Harbor|Industry|Mill|MonumentConstruction|OreMine|"
                    r"Pottery|Power|RailTrain|Raze|Recycle|Rocket|Substation|Tip|Trafic|WindMill)[^/]*\.wav$",
                    "recorded-machine"),
                   (r"sounds/[^/]+\.wav$", "recorded-ambient"))),
    Package("simutrans-pak64", "simutrans-pak64", TRAIN,
            noise=((r"pak/sound/(boat-horn|bus|buzzsaw|comet-jet|crossing|diesel|dock|jackhammer|planelow|steam|"
                    r"tree-cutting|truck)\.wav$", "recorded-machine"),
                   (r"pak/sound/(Water|arctic|desert|forest|horse|seagulls|tropic)\.wav$", "recorded-ambient"),
                   (r"pak/sound/[^/]+\.wav$", "recorded-effects"))),
    # Game sounds and music: vehicles where a game has them, the landscapes of a strategy
    # game, its horn signals, the rest effects.
    Package("btanks-data", "btanks", TRAIN,
            noise=((r"data/tunes/[^/]+\.ogg$", "recorded-music"),
                   (r"data/sounds/ambient/[^/]+\.ogg$", "recorded-ambient"),
                   (r"data/sounds/(engine-[^/]+|helicopter|submarine|tank-move|train|vehicle-sound)\.ogg$",
                    "recorded-machine"),
                   (r"data/sounds/.*\.ogg$", "recorded-effects"))),
    Package("wesnoth-1.16-data", "wesnoth-1.16", TRAIN,
            noise=((r"data/core/sounds/ambient/[^/]+\.(ogg|wav)$", "recorded-ambient"),
                   (r"data/core/sounds/horn-signals/[^/]+\.(ogg|wav)$", "recorded-instrument"),
                   (r"wesnoth/1\.16/.*sounds/.*\.(ogg|wav)$", "recorded-effects"))),
    Package("trackballs-data", "trackballs", TRAIN,
            noise=((r"trackballs/music/[^/]+\.ogg$", "recorded-music"),
                   (r"trackballs/sfx/machine_loop\.wav$", "recorded-machine"),
                   (r"trackballs/sfx/[^/]+\.wav$", "recorded-effects"))),
    Package("supertux-data", "supertux", TRAIN,
            noise=((r"supertux2/music/.*\.ogg$", "recorded-music"),
                   (r"supertux2/sounds/[^/]+\.(wav|ogg)$", "recorded-effects"))),
    Package("extremetuxracer-data", "extremetuxracer", TRAIN,
            noise=((r"etr/music/[^/]+\.ogg$", "recorded-music"),
                   (r"etr/sounds/[^/]+\.wav$", "recorded-effects"))),
    Package("fillets-ng-data", "fillets-ng-data", TRAIN,
            noise=((r"fillets-ng/music/[^/]+\.ogg$", "recorded-music"),
                   (r"fillets-ng/sound/.*\.ogg$", "recorded-effects"))),
    Package("chromium-bsu-data", "chromium-bsu", TRAIN,
            noise=((r"chromium-bsu/wav/music_[^/]+\.wav$", "recorded-music"),
                   (r"chromium-bsu/wav/[^/]+\.wav$", "recorded-effects"))),
    Package("tuxpaint-data", "tuxpaint", TRAIN,
            noise=((r"tuxpaint/sounds/[^/]+\.wav$", "recorded-effects"),)),
    Package("monsterz-data", "monsterz", TRAIN,
            noise=((r"monsterz/sound/[^/]+\.wav$", "recorded-effects"),)),
    # Held-out noise: a game's music, a music studio's sample library, a game's sample
    # catalogue of vehicles and industry, desktop and game sounds.
    Package("xmoto-data", "xmoto", HELDOUT,
            noise=((r"Textures/Musics/[^/]+\.ogg$", "recorded-music"),)),
    Package("lmms-common", "lmms", HELDOUT,
            noise=((r"samples/(drums|beats|latin|drumsynth)/.*\.(ogg|wav|flac)$", "recorded-percussion"),
                   (r"samples/(instruments|basses|bassloops|stringsnpads)/.*\.(ogg|wav|flac)$", "recorded-instrument"),
                   (r"samples/(effects|misc)/.*\.(ogg|wav|flac)$", "recorded-effects"))),
    Package("openttd-opensfx", "openttd-opensfx", HELDOUT, bundles=("cat",),
            noise=((r"unbundled/opensfx\.cat/", "recorded-machine"),)),
    Package("sound-theme-freedesktop", "sound-theme-freedesktop", HELDOUT,
            noise=((r"usr/share/sounds/.*\.(ogg|oga|wav)$", "recorded-effects"),)),
    Package("tuxtype-data", "tuxtype", HELDOUT,
            noise=((r"tuxtype/sounds/[^/]+\.(wav|ogg)$", "recorded-effects"),)),
    Package("lbreakout2-data", "lbreakout2", HELDOUT,
            noise=((r"lbreakout2/sounds/[^/]+\.(wav|ogg)$", "recorded-effects"),)),
)
BY_NAME = {p.name: p for p in PACKAGES}


def default_packages_dir():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "nivra-train-nc", "packages")


def installed_files(packages, folder):
    """The files directly in folder that the installed packages wrote, sorted."""
    listed = subprocess.run(["dpkg-query", "-L", *packages], check=True, capture_output=True, text=True).stdout
    return sorted(p for p in set(listed.splitlines()) if os.path.dirname(p) == folder and os.path.isfile(p))


def _audio_files(root):
    files = []
    for folder, _, names in os.walk(root):
        files.extend(os.path.join(folder, n) for n in names if n.lower().endswith(AUDIO_SUFFIXES))
    return sorted(files)


def _match(rules, root):
    """(label, path) of every file of the package that a rule names; the first rule wins."""
    compiled = [(re.compile(pattern), label) for pattern, label in rules]
    found = []
    for path in _audio_files(root):
        relative = os.path.relpath(path, root).replace(os.sep, "/")
        for pattern, label in compiled:
            m = pattern.search(relative)
            if m:
                found.append((m.group(label) if isinstance(label, int) else label, path))
                break
    return found


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@functools.lru_cache(maxsize=None)
def _heldout_copies(packages_dir):
    """Size and digest of every held-out recording. Packages of different sources ship the
    same files (a sound theme's or a game's sounds copied into another game), so a training
    file that is byte for byte a held-out one is left out of training. Read once per folder
    and process: every listing of the training files asks for it."""
    copies = {}
    for role in ("speech", "noise"):
        for _, _, path in _split_files(packages_dir, HELDOUT, role):
            copies.setdefault(os.path.getsize(path), set()).add(digest(path))
    return copies


# Laughter is a voice the canceller keeps (and the transcript's sound events find), never
# noise to remove; the sound-event recipe trains and holds out these files as laughs.
LAUGHTER = re.compile(r"(laugh|giggle|haha)[^/]*$", re.IGNORECASE)


def _split_files(packages_dir, split, role):
    """(package, label, path) of the files of a role ("speech" or "noise") in the split's
    unpacked packages, without the training files that held-out packages also ship and
    without laughter among the noise."""
    copies = _heldout_copies(packages_dir) if split == TRAIN else {}
    for package in PACKAGES:
        root = os.path.join(packages_dir, package.name)
        rules = getattr(package, role)
        if package.split == split and rules and os.path.isdir(root):
            for label, path in _match(rules, root):
                if role == "noise" and LAUGHTER.search(path):
                    continue
                size = os.path.getsize(path)
                if size in copies and digest(path) in copies[size]:
                    continue
                yield package.name, label, path


def recorded_speakers(packages_dir, split):
    """Speakers of the split's unpacked packages: "package/speaker" -> sorted files."""
    speakers = {}
    for package, speaker, path in _split_files(packages_dir, split, "speech"):
        speakers.setdefault(f"{package}/{speaker}", []).append(path)
    return speakers


def recorded_noise(packages_dir, split):
    """Noise files of the split's unpacked packages: kind -> package -> sorted files."""
    noise = {}
    for package, kind, path in _split_files(packages_dir, split, "noise"):
        noise.setdefault(kind, {}).setdefault(package, []).append(path)
    return noise


def package_of(path, packages_dir):
    """The binary package a file was unpacked from."""
    relative = os.path.relpath(path, packages_dir).replace(os.sep, "/")
    return relative.split("/", 1)[0]


# ---- sound bundles ----

def _is_sound(data):
    return data[:4] in (b"OggS", b"fLaC") or (data[:4] == b"RIFF" and data[8:12] == b"WAVE")


def rcc_sounds(data):
    """The sound files of a compiled resource bundle ("qres", format 1 to 3). Its data block is a
    run of [32-bit big-endian size][payload]; a compressed payload is a 32-bit length and a zlib
    stream. Payloads that are not sound (images, scripts) are skipped."""
    if data[:4] != b"qres":
        raise ValueError("not a resource bundle")
    version, tree, start, names = struct.unpack_from(">IIII", data, 4)
    if not 1 <= version <= 3:
        raise ValueError(f"resource bundle format {version}")
    end = min([o for o in (tree, names) if o > start] or [len(data)])
    sounds, i = [], start
    while i + 4 <= end:
        size = struct.unpack_from(">I", data, i)[0]
        payload = data[i + 4:i + 4 + size]
        i += 4 + size
        if not _is_sound(payload) and len(payload) > 6 and payload[4] == 0x78:
            try:
                payload = zlib.decompress(payload[4:])
            except zlib.error:
                continue
        if _is_sound(payload):
            sounds.append(payload)
    return sounds


def cat_sounds(data):
    """The sound files of a game's sample catalogue: a table of (offset, size) pairs of 32-bit
    little-endian words (the offsets' top bit set), each entry a name of one length byte and
    then a WAV file."""
    first = struct.unpack_from("<I", data, 0)[0] & 0x7FFFFFFF
    if first % 8 or first > len(data):
        raise ValueError("not a sample catalogue")
    sounds = []
    for index in range(first // 8):
        offset, size = struct.unpack_from("<II", data, index * 8)
        offset &= 0x7FFFFFFF
        if offset >= len(data):
            raise ValueError("a catalogue entry lies past the end")
        start = offset + 1 + data[offset]
        wav = data[start:offset + size]
        if _is_sound(wav):
            riff_size = struct.unpack_from("<I", wav, 4)[0]
            sounds.append(wav[:8 + riff_size])
    return sounds


UNBUNDLERS = {"rcc": rcc_sounds, "cat": cat_sounds}


def unbundle(packages_dir):
    """Writes the sound files of every unpacked package's bundles under its unbundled/ folder,
    one folder per bundle, and prints how many."""
    for package in PACKAGES:
        root = os.path.join(packages_dir, package.name)
        if not package.bundles or not os.path.isdir(root):
            continue
        for suffix in package.bundles:
            for bundle in sorted(glob.glob(os.path.join(root, "usr", "**", f"*.{suffix}"), recursive=True)):
                out = os.path.join(root, "unbundled", os.path.basename(bundle))
                if os.path.isdir(out):
                    continue
                with open(bundle, "rb") as f:
                    sounds = UNBUNDLERS[suffix](f.read())
                os.makedirs(out + ".part", exist_ok=True)
                for index, sound in enumerate(sounds):
                    ext = ".ogg" if sound[:4] == b"OggS" else ".flac" if sound[:4] == b"fLaC" else ".wav"
                    with open(os.path.join(out + ".part", f"{index:04d}{ext}"), "wb") as f:
                        f.write(sound)
                os.rename(out + ".part", out)
                if sounds:
                    print(f"train-nc: {len(sounds)} sounds from {package.name}'s {os.path.basename(bundle)}")


# ---- the split ----

def manifest_packages(manifest):
    """Binary packages a manifest's recordings come from: its items' speech and noise, and the
    recorded talkers of its babble."""
    used = set()
    for item in manifest["items"]:
        used.update(item[key] for key in ("speech_package", "noise_package") if item.get(key))
    used.update(s.split(":", 1)[1].split("/", 1)[0] for s in manifest.get("babble_speakers", [])
                if s.startswith("recorded:"))
    return used


def shared_sources(train, heldout):
    """Source packages that both manifests draw recordings from; a package not in the catalogue
    counts as its own source."""
    def sources(manifest):
        return {BY_NAME[p].source if p in BY_NAME else p for p in manifest_packages(manifest)}
    return sorted(sources(train) & sources(heldout))


def main(argv):
    if argv[:1] == ["list"]:
        print("\n".join(p.name for p in PACKAGES))
    elif argv[:1] == ["unbundle"] and len(argv) == 2:
        unbundle(argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
