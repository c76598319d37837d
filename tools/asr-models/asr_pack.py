#!/usr/bin/python3
"""Packs a speech container from a folder, through qef-pack.

    asr_pack.py QEF_PACK FOLDER OUTPUT [--speller DIR] [--diarization DIR] [--key-file PATH] [--encrypt]

FOLDER holds:
    fpConfig.json    the speech configuration (template/fpConfig.json has every key)
    files/           every other entry of the configuration section, named by the file
                     name without its extension: files/lmAsrVocab.txt is the entry
                     "lmAsrVocab", files/lmAsr.bin the entry "lmAsr"
    networks.json    the inference configurations: {"acousticInferConfig":
                     {"engType": "ONNX", "deviceToRun": "CPU",
                      "files": {"acousticModel": "networks/acoustic.onnx"}}, ...};
                     paths are relative to FOLDER. An "OPEN_VINO" configuration names
                     its description too, as the model's name followed by "Xml".
--speller DIR adds the custom vocabulary's entries from a speller folder as the
speller recipe (tools/train-asp) writes it: stop-words.txt, common-words.txt and
tokenizer.model become "cvStopWords", "cvAspCommonWords" and "cvAspTokenizer", the
three networks the inference configuration "cvAspInferConfig", and the settings of
its cv.json replace those of "cvCfg" in the packed configuration (entries and networks of
FOLDER with the same names give way). --diarization DIR
adds the speaker entries from a folder as the diarization recipe (tools/train-diar)
writes it: speaker-embedding-main.onnx and speaker-embedding-aux.onnx become
"diarEmbeddingsInferConfig" and "diarAuxiliaryEmbeddingsInferConfig", diar-lm.bin
"diarLm", and the groups of its diar.json replace those of the packed configuration.
Every stored file gets the identifier "<name>-<first 16 hex digits of its SHA-256>",
so containers of different models never share one. --encrypt stores every file
encrypted with the key of --key-file (see qef-pack help). Only what the folder holds
is packed: a container for a processor without punctuation needs no punctuation
entries. Exit status 0 on success, 1 on failure, 2 for a wrong command line.
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

NETWORK_KEYS = {"engType", "deviceToRun", "files"}


def fail(message):
    print(f"asr_pack.py: {message}", file=sys.stderr)
    sys.exit(1)


def uid_of(name, path):
    with open(path, "rb") as f:
        return f"{name}-{hashlib.sha256(f.read()).hexdigest()[:16]}"


def load_object(path):
    try:
        with open(path, "rb") as f:
            parsed = json.loads(f.read())
    except (OSError, ValueError) as e:
        fail(f"{path}: {e}")
    if not isinstance(parsed, dict):
        fail(f"{path}: must be a JSON object")
    return parsed


# A recipe's folder: its files as entries, its networks as inference configurations
# (configuration -> {model file name: file}), and the settings file merged into the
# configuration (under one group, or at the top level when the group is None).
ADDONS = {
    "speller": {
        "files": {"cvStopWords": "stop-words.txt", "cvAspCommonWords": "common-words.txt",
                  "cvAspTokenizer": "tokenizer.model"},
        "networks": {"cvAspInferConfig": {"cvAspEmbeddingModel": "embedding.onnx",
                                          "cvAspEncoderModel": "encoder.onnx",
                                          "cvAspDecoderModel": "decoder.onnx"}},
        "settings": ("cv.json", "cvCfg"),
    },
    "diarization": {
        "files": {"diarLm": "diar-lm.bin"},
        "networks": {"diarEmbeddingsInferConfig": {"diarEmbeddingsModel": "speaker-embedding-main.onnx"},
                     "diarAuxiliaryEmbeddingsInferConfig": {
                         "diarAuxiliaryEmbeddingsModel": "speaker-embedding-aux.onnx"}},
        "settings": ("diar.json", None),
    },
}


def addon_path(addon, file_name):
    path = os.path.join(addon, file_name)
    if not os.path.isfile(path):
        fail(f"{addon}: no file {file_name}")
    return path


def describe(folder, encrypt, addons=(), work=None):
    """addons: (kind of ADDONS, folder) pairs."""
    fp_config = os.path.join(folder, "fpConfig.json")
    parsed = load_object(fp_config)
    for kind, addon in addons:
        settings_file, group = ADDONS[kind]["settings"]
        settings = load_object(addon_path(addon, settings_file))
        if group is None:
            for name, values in settings.items():
                if not isinstance(values, dict):
                    fail(f"{addon}/{settings_file}: {name} must be an object")
                parsed.setdefault(name, {}).update(values)
        else:
            parsed.setdefault(group, {}).update(settings)
    if addons:
        fp_config = os.path.join(work, "fpConfig.json")
        with open(fp_config, "w") as f:
            json.dump(parsed, f, indent=2)

    stored, fp_files = [], []
    entries = [("fpConfig", fp_config)]
    files_dir = os.path.join(folder, "files")
    if os.path.isdir(files_dir):
        for file_name in sorted(os.listdir(files_dir)):
            entries.append((os.path.splitext(file_name)[0], os.path.join(files_dir, file_name)))
    # A recipe folder's entries replace the folder's own of the same name.
    for kind, addon in addons:
        added = ADDONS[kind]["files"]
        entries = [(name, path) for name, path in entries if name not in added]
        entries += [(name, addon_path(addon, file_name)) for name, file_name in added.items()]
    names = [name for name, _ in entries]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        fail(f"two files give the entry {repeated[0]}")
    for name, path in entries:
        uid = uid_of(name, path)
        fp_files.append({"name": name, "fileUid": uid})
        stored.append({"uid": uid, "path": os.path.abspath(path), "encrypted": encrypt})

    networks = {}
    networks_path = os.path.join(folder, "networks.json")
    if os.path.exists(networks_path):
        networks = load_object(networks_path)
    for kind, addon in addons:
        for config_name, files in ADDONS[kind]["networks"].items():
            networks[config_name] = {
                "engType": "ONNX", "deviceToRun": "CPU",
                "files": {name: os.path.abspath(addon_path(addon, file_name)) for name, file_name in files.items()}}
    infer_configs = []
    if networks:
        for config_name, config in networks.items():
            where = f"{networks_path}: {config_name}"
            if not isinstance(config, dict) or set(config) != NETWORK_KEYS:
                fail(f"{where}: must be an object of exactly {sorted(NETWORK_KEYS)}")
            if not isinstance(config["engType"], str) or not isinstance(config["deviceToRun"], str):
                fail(f"{where}: engType and deviceToRun must be strings")
            if not isinstance(config["files"], dict) or not config["files"]:
                fail(f"{where}: files must be a non-empty object")
            files = []
            for file_name, relative in config["files"].items():
                path = os.path.join(folder, relative) if isinstance(relative, str) else None
                if path is None or not os.path.isfile(path):
                    fail(f"{where}: {file_name}: no file {relative}")
                uid = uid_of(file_name, path)
                files.append({"name": file_name, "fileUid": uid})
                if all(entry["uid"] != uid for entry in stored):
                    stored.append({"uid": uid, "path": os.path.abspath(path), "encrypted": encrypt})
            infer_configs.append({"name": config_name, "engType": config["engType"],
                                  "deviceToRun": config["deviceToRun"], "files": files})

    config = {"frameProcessorConfig": {"files": fp_files}, "inferConfigs": infer_configs}
    return {"headerId": "nivra-speech", "config": config, "files": stored}


def main(argv):
    positional, key_file, encrypt, addons = [], None, False, []
    i = 0
    while i < len(argv):
        if argv[i] in ("--speller", "--diarization") and i + 1 < len(argv):
            addons.append((argv[i][2:], argv[i + 1]))
            i += 2
        elif argv[i] == "--key-file" and i + 1 < len(argv):
            key_file = argv[i + 1]
            i += 2
        elif argv[i] == "--encrypt":
            encrypt = True
            i += 1
        elif argv[i].startswith("-"):
            print(__doc__, file=sys.stderr)
            sys.exit(2)
        else:
            positional.append(argv[i])
            i += 1
    if len(positional) != 3 or (encrypt and key_file is None):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    qef_pack, folder, output = positional
    with tempfile.TemporaryDirectory() as work:
        description = describe(folder, encrypt, addons, work)
        path = os.path.join(work, "description.json")
        with open(path, "w") as f:
            json.dump(description, f, indent=2)
        command = [qef_pack, "pack", path, output] + (["--key-file", key_file] if key_file else [])
        if subprocess.run(command).returncode != 0:
            fail("qef-pack failed")


if __name__ == "__main__":
    main(sys.argv[1:])
