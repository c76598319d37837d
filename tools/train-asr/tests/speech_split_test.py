#!/usr/bin/python3
"""The recorded speech of the speech recipe: transcripts read from the packages' own files and
names, and the split check that refuses a shared speaker or package.

    speech_split_test.py
"""

import copy
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
import make_speech as ms  # noqa: E402

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: got {got!r}, wanted {wanted!r}")


def touch(root, relative, text=""):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# ---- transcripts, from a fixture of unpacked packages ----
with tempfile.TemporaryDirectory() as root:
    touch(root, "klettres-data/usr/share/klettres/en/alpha/B.ogg")
    touch(root, "klettres-data/usr/share/klettres/en/syllab/th.ogg")
    touch(root, "klettres-data/usr/share/klettres/en_GB/syllab/dog.ogg")
    sounds = "ktuberling-data/usr/share/ktuberling/sounds/"
    touch(root, sounds + "en.soundtheme", '<language code="en">\n'
          '<sound name="egypt_palmtree" file="en/egypt_palmtree.ogg" />\n'
          '<sound name="moon_ufo" file="en/moon_ufo.ogg" />\n<sound name="hat" file="en/hat.ogg" />\n'
          '<sound name="tv_car" file="en/missing.ogg" />\n</language>\n')
    for name in ("egypt_palmtree", "moon_ufo", "hat"):
        touch(root, sounds + f"en/{name}.ogg")
    for name in ("the_time_is", "7", "oclock", "pm"):
        touch(root, f"saytime/usr/share/saytime/{name}.au")
    for name in ("Front_Left", "Noise"):
        touch(root, f"alsa-utils/usr/share/sounds/alsa/{name}.wav")
    stamps = "tuxpaint-stamps-default/usr/share/tuxpaint/stamps/animals/"
    touch(root, stamps + "goat.txt", "A mountaingoat.\nfr.utf8=Un bouquetin.\n")
    touch(root, stamps + "goat_desc.ogg")
    touch(root, stamps + "goat_desc_fr.ogg")
    touch(root, stamps + "ram_desc.ogg")  # no text beside it

    cases = {
        "klettres-data": [("klettres-data/en", "b"), ("klettres-data/en_GB", "dog")],
        "ktuberling-data": [("ktuberling-data/en", "palm tree"), ("ktuberling-data/en", "hat")],
        "saytime": [("saytime", "seven"), ("saytime", "o'clock"), ("saytime", "p m"), ("saytime", "the time is")],
        "alsa-utils": [("alsa-utils", "front left")],
        "tuxpaint-stamps-default": [("tuxpaint-stamps-default", "a mountain goat")],
    }
    for package, wanted in cases.items():
        clips = ms.recorded_clips(package, os.path.join(root, package), None)
        expect(package, [(c["speaker"], c["text"]) for c in clips], wanted)
        expect(f"{package} packages", {c["package"] for c in clips}, {package})

# ---- the split check ----


def manifest(items, noise=()):
    return {"items": items, "noise": list(noise), "speakers": sorted({i["speaker"] for i in items}),
            "sentences": sorted({i["text"] for i in items})}


def recorded(speaker, text, package):
    return {"source": "recorded", "speaker": speaker, "text": text, "speech_package": package}


train = manifest([recorded("klettres-data/en", "b dog", "klettres-data"),
                  {"source": "espeak", "speaker": "espeak:en-us+none", "text": "a training sentence", "voice": "en-us",
                   "variant": "none"}],
                 noise=[{"kind": "recorded-music", "seed": 2, "package": "hedgewars-data"}])
validation = manifest([])
heldout = manifest([dict(recorded("ktuberling-data/en", "hat", "ktuberling-data"), noise_seed=3,
                         noise_package="xmoto-data"),
                    dict(recorded(ms.PROMPT_SPEAKER, "goodbye to you", ms.PROMPT_AUDIO_PACKAGE))])
voices = {"train": {"synth": {"kal": []}}, "heldout": {"synth": {"rms": []}}}


def refused(train, validation, heldout):
    try:
        ms.check_split(train, validation, heldout, voices)
    except RuntimeError:
        return True
    return False


expect("a sound split", refused(train, validation, heldout), False)
shared = {
    # a held-out recorded speaker trains
    "speaker": ("train", recorded("ktuberling-data/en", "hat ball", "ktuberling-data")),
    # the toy's words are held out by the noise recipe too, even from validation
    "package the noise recipe holds out": ("validation", recorded("ktuberling-data/fr", "un chapeau", "ktuberling-data")),
    # the prompts of another language share the held-out prompts' source package
    "source package": ("train", recorded("asterisk-core-sounds-fr-g722/June", "au revoir",
                                         "asterisk-core-sounds-fr-g722")),
    "held-out noise package as speech": ("train", recorded("xmoto-data/x", "go", "xmoto-data")),
}
for what, (name, item) in shared.items():
    sets = {"train": copy.deepcopy(train), "validation": copy.deepcopy(validation)}
    sets[name] = manifest(sets[name]["items"] + [item], sets[name].get("noise", []))
    expect(f"refuses a shared {what}", refused(sets["train"], sets["validation"], heldout), True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("recorded speech transcripts and split check: all cases pass")
