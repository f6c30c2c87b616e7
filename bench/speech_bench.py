#!/usr/bin/env python3
"""The speech engine beside the reference, same machine, same run: for
whisper-tiny, -base and -small with 1 and 2 threads, load time, encoder time
per 30 s window, decoder time per token, peak memory and real-time factor of
one greedy window; for transformers (PyTorch) the same step by step and
through its generate(), and faster-whisper (CTranslate2, float32) as the
speed anchor. Each measurement runs in a process of its own, so its peak
memory is its own, and the fastest of --repeats runs is kept.

    python3 bench/speech_bench.py [--engine build/bench/bench/speech_bench] [--models tiny,base,small]
                                  [--threads 1,2] [--repeats 3]

Run it with a Python that has torch, transformers and faster-whisper; the
models come from the Hugging Face cache (fetched there if missing). The
recording is 30 s of espeak-ng reading a paragraph, resampled by ffmpeg.
"""
import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

TEXT = (
    "Transcribers no longer type every word from nothing. The field has moved to correcting a machine's draft. "
    "No tool ties the draft to a step and repeat loop: hearing a segment three times while its draft is in front "
    "of you, fixing it, and moving on. That is what this builds. The recording never leaves the machine, and the "
    "draft is cached so that opening the recording again shows it at once."
)
PROMPT = [50258, 50259, 50359, 50363]  # start of transcript, English, transcribe, no timestamps
END_OF_TEXT = 50257
MOST_TOKENS = 224


def make_recording(folder):
    wav = folder / "speech.wav"
    raw = folder / "speech.s16"
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "160", TEXT, "-w", str(wav)], check=True)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(wav), "-ar", "16000", "-ac", "1", "-t", "30",
                    "-f", "s16le", str(raw)], check=True)
    return raw


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def run_transformers(model_name, threads, recording):
    import numpy as np
    import torch
    from transformers import WhisperFeatureExtractor, WhisperForConditionalGeneration

    torch.set_num_threads(threads)
    samples = np.frombuffer(pathlib.Path(recording).read_bytes(), dtype="<i2").astype(np.float32) / 32768.0
    start = time.perf_counter()
    model = WhisperForConditionalGeneration.from_pretrained(model_name).eval()
    extractor = WhisperFeatureExtractor.from_pretrained(model_name)
    load = time.perf_counter() - start
    with torch.inference_mode():
        start = time.perf_counter()
        features = extractor(samples, sampling_rate=16000, return_tensors="pt").input_features
        mel = time.perf_counter() - start
        start = time.perf_counter()
        encoded = model.model.encoder(features)
        first_encode = time.perf_counter() - start
        start = time.perf_counter()
        for _ in range(3):
            encoded = model.model.encoder(features)
        encode = (time.perf_counter() - start) / 3
        start = time.perf_counter()
        out = model(encoder_outputs=encoded, decoder_input_ids=torch.tensor([PROMPT]), use_cache=True)
        prompt = time.perf_counter() - start
        tokens = []
        start = time.perf_counter()
        while len(tokens) < MOST_TOKENS:
            best = int(torch.argmax(out.logits[0, -1]))
            if best == END_OF_TEXT:
                break
            tokens.append(best)
            out = model(encoder_outputs=encoded, decoder_input_ids=torch.tensor([[best]]),
                        past_key_values=out.past_key_values, use_cache=True)
        decode = time.perf_counter() - start
        # The same window as a user of the reference runs it: generate(),
        # greedy, English, no timestamps.
        start = time.perf_counter()
        features = extractor(samples, sampling_rate=16000, return_tensors="pt").input_features
        model.generate(features, language="en", task="transcribe", num_beams=1, do_sample=False,
                       max_new_tokens=MOST_TOKENS)
        generate = time.perf_counter() - start
    window = mel + encode + prompt + decode
    return {"generate_s": generate, "load_s": load, "mel_s": mel, "first_encode_s": first_encode, "encode_s": encode, "prompt_s": prompt,
            "tokens": len(tokens), "token_ms": decode / max(1, len(tokens)) * 1e3, "window_s": window,
            "realtime_x": 30.0 / window, "peak_rss_mb": peak_rss_mb(), "token_ids": tokens}


def converted_model(model_name):
    """CTranslate2's own copies of the checkpoints may not be on the hub this
    machine reaches: the same checkpoint converted once, kept in the cache."""
    converted = pathlib.Path.home() / ".cache" / "hollisk-bench" / ("ct2-" + model_name.replace("/", "--"))
    if not (converted / "model.bin").exists():
        subprocess.run(["ct2-transformers-converter", "--model", model_name, "--output_dir", str(converted),
                        "--copy_files", "tokenizer.json", "preprocessor_config.json", "--force"], check=True,
                       capture_output=True, env=dict(os.environ, PATH=str(pathlib.Path(sys.executable).parent) + ":"
                                                     + os.environ.get("PATH", "")))
    return converted


def run_faster_whisper(model_name, threads, recording):
    import numpy as np
    from faster_whisper import WhisperModel

    samples = np.frombuffer(pathlib.Path(recording).read_bytes(), dtype="<i2").astype(np.float32) / 32768.0
    converted = converted_model(model_name)
    start = time.perf_counter()
    model = WhisperModel(str(converted), device="cpu", compute_type="float32", cpu_threads=threads)
    load = time.perf_counter() - start
    start = time.perf_counter()
    segments, _ = model.transcribe(samples, language="en", beam_size=1, temperature=0.0, without_timestamps=True,
                                   condition_on_previous_text=False, vad_filter=False)
    text = " ".join(segment.text.strip() for segment in segments)
    window = time.perf_counter() - start
    return {"load_s": load, "window_s": window, "realtime_x": 30.0 / window, "peak_rss_mb": peak_rss_mb(),
            "text": text}


def run_engine(engine, model_name, threads, recording):
    from huggingface_hub import snapshot_download

    folder = snapshot_download(model_name, allow_patterns=["*.json", "model.safetensors"])
    out = subprocess.run([engine, folder, str(threads), str(recording)], check=True, capture_output=True, text=True)
    result = {}
    for line in out.stdout.splitlines():
        key, value = line.split("=", 1)
        if key == "token_ids":
            result[key] = [int(v) for v in value.split(",") if v]
        else:
            try:
                result[key] = float(value)
            except ValueError:
                result[key] = value
    return result


def in_child(kind, model_name, threads, recording, engine, repeats):
    """Runs one measurement `repeats` times, each in a fresh interpreter, and
    keeps the fastest window: on a machine others share, the least disturbed."""
    results = []
    for _ in range(repeats):
        out = subprocess.run([sys.executable, __file__, "--child", kind, model_name, str(threads), str(recording),
                              "--engine", engine], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"{kind} {model_name} x{threads} failed:\n{out.stderr}")
        results.append(json.loads(out.stdout.splitlines()[-1]))
    return min(results, key=lambda r: r["window_s"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", default=str(pathlib.Path(__file__).resolve().parent.parent /
                                                "build/bench/bench/speech_bench"))
    parser.add_argument("--models", default="tiny,base,small")
    parser.add_argument("--threads", default="1,2")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--child", nargs=4)
    args = parser.parse_args()

    if args.child:
        kind, model_name, threads, recording = args.child
        runner = {"engine": lambda m, t, r: run_engine(args.engine, m, t, r), "transformers": run_transformers,
                  "faster-whisper": run_faster_whisper}[kind]
        print(json.dumps(runner(model_name, int(threads), recording)))
        return

    with tempfile.TemporaryDirectory() as folder:
        recording = make_recording(pathlib.Path(folder))
        rows = []
        for size in args.models.split(","):
            model_name = f"openai/whisper-{size}"
            for threads in [int(t) for t in args.threads.split(",")]:
                results = {kind: in_child(kind, model_name, threads, recording, args.engine, args.repeats)
                           for kind in ("engine", "transformers", "faster-whisper")}
                rows.append((size, threads, results))
                engine, reference, anchor = results["engine"], results["transformers"], results["faster-whisper"]
                print(f"{size} x{threads}", file=sys.stderr, flush=True)

    kernels = rows[0][2]["engine"].get("blas_kernels", "?") if rows else "?"
    print(f"OpenBLAS kernels: {kernels}\n")
    print("| model | threads | engine | load s | encoder s / 30 s | decoder ms / token | window s | real time x "
          "| peak MB | same tokens as the reference |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for size, threads, results in rows:
        engine, reference, anchor = results["engine"], results["transformers"], results["faster-whisper"]
        same = "yes" if engine["token_ids"] == reference["token_ids"] else "no"
        for name, r in (("ours", engine), ("transformers", reference)):
            print(f"| {size} | {threads} | {name} | {r['load_s']:.2f} | {r['encode_s']:.3f} | {r['token_ms']:.1f} | "
                  f"{r['window_s']:.2f} | {r['realtime_x']:.1f} | {r['peak_rss_mb']:.0f} | "
                  f"{same if name == 'ours' else str(int(r['tokens'])) + ' tokens'} |")
        print(f"| {size} | {threads} | transformers generate() | | | | {reference['generate_s']:.2f} | "
              f"{30.0 / reference['generate_s']:.1f} | | |")
        print(f"| {size} | {threads} | faster-whisper f32 | {anchor['load_s']:.2f} | | | {anchor['window_s']:.2f} | "
              f"{anchor['realtime_x']:.1f} | {anchor['peak_rss_mb']:.0f} | |")


if __name__ == "__main__":
    main()
