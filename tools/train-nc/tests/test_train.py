"""The trainer stops on a loss that is not finite instead of training on without a word."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

try:
    import numpy as np
    import torch  # noqa: F401
except ImportError:
    print("test_train: PyTorch or numpy is not installed (tools/train-nc/install-deps); skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import train  # noqa: E402

FEATURES, BANDS, UTTERANCES, WINDOWS = 14, 10, 20, 12


def write_features(path, poison=None):
    """A small feature file; poison = (utterance, window) set to NaN."""
    rng = np.random.default_rng(7)
    total = UTTERANCES * WINDOWS
    x = rng.normal(-5.0, 2.0, (total, FEATURES)).astype("<f4")
    g = rng.uniform(0.0, 1.0, (total, BANDS)).astype("<f4")
    if poison is not None:
        x[poison[0] * WINDOWS + poison[1], 3] = np.nan
    with open(path, "wb") as f:
        f.write(b"NCFEAT01")
        np.array([FEATURES, BANDS, UTTERANCES, 0], "<u4").tofile(f)
        np.full(UTTERANCES, WINDOWS, "<u8").tofile(f)
        x.tofile(f)
        g.tofile(f)


class NonFiniteLoss(unittest.TestCase):
    def run_trainer(self, poison=None, lr=2e-3):
        with tempfile.TemporaryDirectory() as work:
            features, out = os.path.join(work, "f.bin"), os.path.join(work, "w.pt")
            write_features(features, poison)
            argv = ["--features", features, "--out", out, "--units", "8", "--chunk", "10",
                    "--batch", "4", "--epochs", "3", "--lr", str(lr), "--level-weight", "0.2",
                    "--validation", "0.1"]
            with contextlib.redirect_stderr(io.StringIO()):
                try:
                    train.main(argv)
                    return None, os.path.exists(out)
                except SystemExit as stop:
                    return str(stop.code), os.path.exists(out)

    def test_stops_with_the_reason(self):
        cases = [
            # (what, poisoned window, learning rate, words of the error)
            ("training window", (0, 2), 2e-3, "training loss is not finite in epoch 1"),
            ("validation window", (UTTERANCES - 1, 2), 2e-3, "validation loss is not finite after epoch 1"),
            ("diverging steps", None, 1e12, "loss is not finite"),
        ]
        for what, poison, lr, words in cases:
            with self.subTest(what):
                error, wrote = self.run_trainer(poison, lr)
                self.assertIsNotNone(error, "the trainer went on")
                self.assertIn(words, error)
                self.assertFalse(wrote, "weights of a spoilt network were kept")

    def test_finite_training_finishes(self):
        error, wrote = self.run_trainer()
        self.assertIsNone(error)
        self.assertTrue(wrote)


if __name__ == "__main__":
    unittest.main()
