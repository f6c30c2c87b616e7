#!/usr/bin/env python3
"""Writes the reference values the speech tests compare with, computed by
transformers (WhisperFeatureExtractor, WhisperForConditionalGeneration).

    python3 make_reference.py   # in a venv with torch and transformers

fixtures/this_is_a_test.s16 is "This is a test." spoken by espeak-ng (en-us,
170 words a minute), resampled to 16 kHz mono by ffmpeg, 16-bit little-endian.
"""
import json
import math
import pathlib

import numpy as np
import torch
from transformers import WhisperFeatureExtractor, WhisperForConditionalGeneration

HERE = pathlib.Path(__file__).parent
FIXTURES = HERE / "fixtures"
MODEL = "openai/whisper-tiny"


def test_signal(count):
    """The signal log_mel_test.cpp makes: two tones, a glide and noise from
    a 32-bit linear congruential generator, as float32."""
    state = 12345
    values = np.zeros(count, dtype=np.float32)
    for n in range(count):
        state = (state * 1664525 + 1013904223) % 2**32
        noise = state / 2**32 - 0.5
        t = n / 16000.0
        value = 0.4 * math.sin(2 * math.pi * 440.0 * t) + 0.2 * math.sin(2 * math.pi * (300.0 + 900.0 * t) * t)
        values[n] = np.float32(value + 0.05 * noise)
    return values


# Frames sampled from each spectrogram: the edges, where the reflection
# shows, around the signal's end at 4 s, and the silence after it.
MEL_FRAMES = [0, 1, 2, 157, 398, 399, 400, 401, 402, 1500, 2998, 2999]


def mel_reference():
    signal = test_signal(4 * 16000)
    cases = []
    for bins in (80, 128):
        extractor = WhisperFeatureExtractor(feature_size=bins)
        features = extractor(signal, sampling_rate=16000, return_tensors="np").input_features[0]
        rows = sorted(set(range(0, bins, 9)) | {bins - 1})
        filters = extractor.mel_filters  # bins of the spectrum by mel filters
        cases.append({
            "bins": bins,
            "frames": MEL_FRAMES,
            "rows": rows,
            "values": [[round(float(features[m, t]), 6) for t in MEL_FRAMES] for m in rows],
            # The weights of a few filters over the spectrum's bins, where not zero.
            "filters": {str(m): {str(k): float(filters[k, m]) for k in np.nonzero(filters[:, m])[0]}
                        for m in (0, 1, bins // 2, bins - 1)},
        })
    return {"signal_seconds": 4, "cases": cases}


PROMPT = [50258, 50259, 50359, 50363]  # start of transcript, English, transcribe, no timestamps
STEPS = 12
ENCODER_ROWS = [0, 1, 40, 749, 1499]
WATCHED_TOKENS = [50257, 50363, 440, 220]  # end of text, no timestamps, " The", " "


def model_reference():
    pcm = np.frombuffer((FIXTURES / "this_is_a_test.s16").read_bytes(), dtype="<i2").astype(np.float32) / 32768.0
    extractor = WhisperFeatureExtractor.from_pretrained(MODEL)
    features = extractor(pcm, sampling_rate=16000, return_tensors="pt").input_features
    model = WhisperForConditionalGeneration.from_pretrained(MODEL, attn_implementation="eager").eval()
    heads = model.generation_config.alignment_heads
    with torch.no_grad():
        encoded = model.model.encoder(features).last_hidden_state[0]
        tokens = list(PROMPT)
        steps = []
        for _ in range(STEPS):
            out = model(input_features=features, decoder_input_ids=torch.tensor([tokens]), output_attentions=True)
            logits = out.logits[0, -1]
            best = int(torch.argmax(logits))
            top = torch.topk(logits, 2).values
            cross = out.cross_attentions
            steps.append({
                "argmax": best,
                "margin": float(top[0] - top[1]),
                "logits": {str(t): float(logits[t]) for t in WATCHED_TOKENS + [best]},
                # The last token's weights over the frames of the speech, in
                # each alignment head.
                "alignment": [[float(v) for v in cross[layer][0, head, -1, 0:48:4]] for layer, head in heads],
            })
            tokens.append(best)
            if best == 50257:
                break
    return {
        "model": MODEL,
        "prompt": PROMPT,
        "encoder_rows": ENCODER_ROWS,
        "encoder": [[float(v) for v in encoded[row, 0:8]] for row in ENCODER_ROWS],
        "alignment_heads": heads,
        "alignment_frames": list(range(0, 48, 4)),
        "steps": steps,
    }


def main():
    (FIXTURES / "log_mel_reference.json").write_text(json.dumps(mel_reference()) + "\n")
    (FIXTURES / "whisper_tiny_reference.json").write_text(json.dumps(model_reference()) + "\n")


if __name__ == "__main__":
    main()
