#!/usr/bin/env python3
"""The whole draft as a user makes it, `hollisk --draft`, beside the
reference (transformers on PyTorch) and faster-whisper (CTranslate2) as the
speed anchor, on the same cores, the same recordings and the same model,
greedy: for whisper-tiny, -base and -small, the real-time factor of the
whole draft, the model's load time, the peak memory and the word error rate
against the text said.

    python3 bench/draft_bench.py [--hollisk build/debug/app/hollisk] [--models tiny,base,small]
                                 [--cores 0,1] [--repeats 3] [--coretypes Haswell,SkylakeX]
                                 [--alsa-sounds /usr/share/sounds/alsa]

Run it with a Python that has torch, transformers, faster-whisper and jiwer
(piper-tts for the second voice). Each run is a process of its own under
`taskset -c CORES` and /usr/bin/time, so its peak memory is its own; times
are medians of --repeats runs (the machine may be shared). hollisk runs
with a draft cache of its own (nothing drafted before is reused) and
HF_HUB_OFFLINE=1 once the models are in the hub's cache, so no network time
is counted; on 2 cores it drafts with one thread, leaving the other to the
player, and the references are given one thread too.

The recordings: espeak-ng (en-us) reading 24 sentences, the same sentences
read by Piper's en_US-ljspeech-medium voice from the hub (when piper-tts is
installed), and the speaker-test voice of alsa-utils (a person reading
channel names; from --alsa-sounds, else left out).
"""
import argparse
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

SENTENCES = [
    "The train to the coast leaves from the northern station every hour.",
    "My sister keeps three old bicycles in the garage behind her house.",
    "We planted tomatoes and beans along the fence last spring.",
    "The museum is closed on Mondays but open late on Fridays.",
    "He forgot his umbrella and walked home in the heavy rain.",
    "The children built a castle of sand near the water.",
    "Please send the letter before the office closes tonight.",
    "A small dog was sleeping under the kitchen table all afternoon.",
    "The doctor asked her to drink more water and rest for a week.",
    "They painted the bedroom walls a pale shade of green.",
    "Our neighbor plays the piano every evening after dinner.",
    "The bridge over the river was repaired during the summer.",
    "She bought fresh bread and cheese at the market on Saturday.",
    "The pilot told the passengers that the flight would land soon.",
    "An old clock in the hall stopped at a quarter past seven.",
    "We watched the stars from the hill until it grew too cold.",
    "The teacher wrote the answers on the board for the whole class.",
    "Fresh snow covered the mountain road early this morning.",
    "The baker opens his shop early and sells out by noon.",
    "A strong wind blew the leaves across the empty parking lot.",
    "The library will hold a reading for young children on Sunday.",
    "My grandfather repaired radios in a workshop near the harbor.",
    "The soup needs more salt and a little black pepper.",
    "After the concert we took a taxi back to the hotel.",
]
ALSA_WORDS = ["Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right", "Side_Left",
              "Side_Right"]
PIPER_VOICE = "en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx"


# --- recordings -------------------------------------------------------------

def join_wavs(parts, pause, out):
    """One mono 16-bit WAV of `parts` (WAVs of one rate) with `pause` seconds
    of silence before each and at the end."""
    frames = []
    rate = None
    for part in parts:
        with wave.open(str(part)) as w:
            if rate is None:
                rate = w.getframerate()
            assert w.getframerate() == rate and w.getnchannels() == 1 and w.getsampwidth() == 2, part
            frames.append(w.readframes(w.getnframes()))
    gap = b"\0\0" * int(pause * rate)
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(gap + gap.join(frames) + gap)
    with wave.open(str(out)) as w:
        return w.getnframes() / rate


def espeak_recording(folder):
    parts = []
    for i, sentence in enumerate(SENTENCES):
        part = folder / f"espeak-{i}.wav"
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "160", "-w", str(part), sentence], check=True)
        parts.append(part)
    out = folder / "espeak.wav"
    return out, join_wavs(parts, 0.8, out), " ".join(SENTENCES)


def piper_recording(folder):
    try:
        from huggingface_hub import hf_hub_download
        from piper import PiperVoice
    except ImportError as missing:
        print(f"no Piper voice: {missing}", file=sys.stderr)
        return None
    model = hf_hub_download("rhasspy/piper-voices", PIPER_VOICE)
    hf_hub_download("rhasspy/piper-voices", PIPER_VOICE + ".json")
    voice = PiperVoice.load(model)
    parts = []
    for i, sentence in enumerate(SENTENCES):
        part = folder / f"piper-{i}.wav"
        with wave.open(str(part), "wb") as w:
            voice.synthesize_wav(sentence, w)
        parts.append(part)
    out = folder / "piper.wav"
    return out, join_wavs(parts, 0.8, out), " ".join(SENTENCES)


def alsa_recording(folder, sounds):
    sounds = pathlib.Path(sounds)
    if not all((sounds / f"{word}.wav").exists() for word in ALSA_WORDS):
        print(f"no speaker-test voice in {sounds} (alsa-utils)", file=sys.stderr)
        return None
    parts = []
    for word in ALSA_WORDS:  # its WAVs are 48 kHz stereo: made mono 16 kHz alike
        part = folder / f"alsa-{word}.wav"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", str(sounds / f"{word}.wav"), "-ac", "1", "-ar",
                        "16000", str(part)], check=True)
        parts.append(part)
    out = folder / "alsa.wav"
    return out, join_wavs(parts, 1.0, out), ". ".join(word.replace("_", " ") for word in ALSA_WORDS) + "."


def samples_16k(path):
    import numpy as np

    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", str(path), "-ar", "16000", "-ac", "1", "-f", "s16le",
                          "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0


# --- the three engines, each run in a process of its own ---------------------

def timed(command, env=None):
    """Runs `command` under /usr/bin/time -v; its output, wall seconds and
    peak resident memory in MB."""
    report = tempfile.NamedTemporaryFile(suffix=".time", delete=False)
    report.close()
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command, capture_output=True, text=True,
                         env=env)
    wall = time.perf_counter() - start
    stats = pathlib.Path(report.name).read_text()
    os.unlink(report.name)
    if out.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{out.stderr[-3000:]}")
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", stats).group(1)) / 1024.0
    return out.stdout, wall, peak


def hub_environment(**more):
    """The environment with the hub's cache named outright, so that a draft
    cache of a run's own (XDG_CACHE_HOME) does not move it."""
    from huggingface_hub import constants

    return dict(os.environ, HF_HUB_CACHE=constants.HF_HUB_CACHE, **more)


def run_hollisk(args, size, recording, coretype):
    with tempfile.TemporaryDirectory() as cache:
        env = hub_environment(XDG_CACHE_HOME=cache, HF_HUB_OFFLINE="1", OPENBLAS_CORETYPE=coretype)
        out, wall, peak = timed(["taskset", "-c", args.cores, args.hollisk, "--draft", "--model", size,
                                 "--language", "en", str(recording)], env)
    text = " ".join(re.sub(r"^\[\d\d:\d\d:\d\d\] ", "", line) for line in out.splitlines())
    return {"text": text, "wall_s": wall, "peak_mb": peak}


def child(kind, size, recording, threads):
    """In the child: loads the model, drafts the recording, prints JSON."""
    model_name = f"openai/whisper-{size}"
    samples = samples_16k(recording)
    if kind == "transformers":
        import torch
        from transformers import WhisperForConditionalGeneration, WhisperProcessor

        torch.set_num_threads(threads)
        start = time.perf_counter()
        processor = WhisperProcessor.from_pretrained(model_name)
        model = WhisperForConditionalGeneration.from_pretrained(model_name).eval()
        load = time.perf_counter() - start
        start = time.perf_counter()
        long_form = len(samples) > 30 * 16000
        inputs = processor(samples, sampling_rate=16000, return_tensors="pt", return_attention_mask=True,
                           **({"truncation": False, "padding": "longest"} if long_form else {}))
        with torch.inference_mode():
            tokens = model.generate(inputs.input_features, attention_mask=inputs.attention_mask, language="en",
                                    task="transcribe", return_timestamps=True, num_beams=1, do_sample=False,
                                    condition_on_prev_tokens=True, temperature=(0.0, 0.2, 0.4, 0.6, 0.8, 1.0),
                                    # its ratio is of the tokens' bytes, not the text's: 1.35 is its 2.4
                                    compression_ratio_threshold=1.35, logprob_threshold=-1.0,
                                    no_speech_threshold=0.6)
        text = processor.batch_decode(tokens, skip_special_tokens=True)[0]
        draft = time.perf_counter() - start
    else:
        from faster_whisper import WhisperModel
        from speech_bench import converted_model

        converted = converted_model(model_name)
        start = time.perf_counter()
        model = WhisperModel(str(converted), device="cpu", compute_type="float32", cpu_threads=threads)
        load = time.perf_counter() - start
        start = time.perf_counter()
        # Its defaults are the long-form algorithm hollisk runs: the same
        # temperature fallback and thresholds, the previous text as prompt,
        # word timings; greedy, no voice-activity filter.
        segments, _ = model.transcribe(samples, language="en", beam_size=1, best_of=1, word_timestamps=True,
                                       vad_filter=False)
        text = " ".join(segment.text.strip() for segment in segments)
        draft = time.perf_counter() - start
    print(json.dumps({"text": text, "load_s": load, "draft_s": draft}))


def run_reference(args, kind, size, recording):
    env = dict(os.environ, OMP_NUM_THREADS=str(args.reference_threads))
    out, wall, peak = timed(["taskset", "-c", args.cores, sys.executable, __file__, "--child", kind, size,
                             str(recording), str(args.reference_threads)], env)
    result = json.loads(out.splitlines()[-1])
    result.update(wall_s=wall, peak_mb=peak)
    return result


# --- the report ---------------------------------------------------------------

def normalized(text):
    text = text.lower().replace("-", " ")
    text = re.sub(r"[^a-z0-9' ]", " ", text)
    return " ".join(text.split())


def word_error_rate(reference, hypothesis):
    import jiwer

    return 100.0 * jiwer.wer(normalized(reference), normalized(hypothesis))


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser()
    parser.add_argument("--hollisk", default=str(root / "build/debug/app/hollisk"))
    parser.add_argument("--models", default="tiny,base,small")
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--reference-threads", type=int, default=1)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--coretypes", default=os.environ.get("OPENBLAS_CORETYPE", "Haswell"))
    parser.add_argument("--alsa-sounds", default="/usr/share/sounds/alsa")
    parser.add_argument("--texts", help="a JSON file to keep every engine's text in")
    parser.add_argument("--child", nargs=4)
    args = parser.parse_args()
    if args.child:
        kind, size, recording, threads = args.child
        child(kind, size, recording, int(threads))
        return

    coretypes = args.coretypes.split(",")
    with tempfile.TemporaryDirectory() as work:
        folder = pathlib.Path(work)
        recordings = {"espeak-ng": espeak_recording(folder)}
        for name, made in (("Piper ljspeech", piper_recording(folder)),
                           ("alsa-utils voice", alsa_recording(folder, args.alsa_sounds))):
            if made:
                recordings[name] = made
        silence = folder / "silence.wav"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1",
                        str(silence)], check=True)
        timed_name, (timed_recording, timed_seconds, _) = next(iter(recordings.items()))
        print(f"recordings: " + ", ".join(f"{name} {seconds:.1f} s" for name, (_, seconds, _) in recordings.items()),
              file=sys.stderr)

        rows = []
        for size in args.models.split(","):
            # Fetched into the hub's cache once, online, before anything is timed.
            subprocess.run([args.hollisk, "--draft", "--model", size, str(silence)], check=True, capture_output=True,
                           env=hub_environment(XDG_CACHE_HOME=work))
            row = {"size": size, "ours": {}, "wer": {}}
            for coretype in coretypes:
                # Loading alone: a second of silence is passed over undecoded.
                loads = [run_hollisk(args, size, silence, coretype) for _ in range(args.repeats)]
                drafts = [run_hollisk(args, size, timed_recording, coretype) for _ in range(args.repeats)]
                row["ours"][coretype] = {"load_s": median(loads, "wall_s"), "wall_s": median(drafts, "wall_s"),
                                         "peak_mb": max(run["peak_mb"] for run in drafts),
                                         "text": drafts[0]["text"]}
            for kind in ("transformers", "faster-whisper"):
                runs = [run_reference(args, kind, size, timed_recording) for _ in range(args.repeats)]
                row[kind] = {"load_s": median(runs, "load_s"), "wall_s": median(runs, "wall_s"),
                             "draft_s": median(runs, "draft_s"), "peak_mb": max(run["peak_mb"] for run in runs),
                             "text": runs[0]["text"]}
            for name, (recording, seconds, said) in recordings.items():
                texts = {"ours": row["ours"][coretypes[0]]["text"] if recording == timed_recording else
                         run_hollisk(args, size, recording, coretypes[0])["text"]}
                for kind in ("transformers", "faster-whisper"):
                    texts[kind] = row[kind]["text"] if recording == timed_recording else \
                        run_reference(args, kind, size, recording)["text"]
                row.setdefault("texts", {})[name] = texts
                row["wer"][name] = {kind: word_error_rate(said, text) for kind, text in texts.items()}
                row["wer"][name]["same as reference"] = word_error_rate(texts["transformers"], texts["ours"])
            rows.append(row)
            print(f"{size} done", file=sys.stderr, flush=True)

    if args.texts:
        pathlib.Path(args.texts).write_text(json.dumps(rows, indent=1))
    print(f"cores {args.cores}; {timed_name} recording {timed_seconds:.1f} s; medians of {args.repeats} runs; "
          f"hollisk on {max(1, len(args.cores.split(',')) - 1)} thread(s), the references on "
          f"{args.reference_threads}\n")
    print("| model | engine | load s | whole draft s | real time x | peak MB |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        for coretype, ours in row["ours"].items():
            print(f"| {row['size']} | hollisk (OpenBLAS {coretype}) | {ours['load_s']:.2f} | {ours['wall_s']:.2f} | "
                  f"{timed_seconds / ours['wall_s']:.1f} | {ours['peak_mb']:.0f} |")
        for kind in ("transformers", "faster-whisper"):
            r = row[kind]
            print(f"| {row['size']} | {kind} | {r['load_s']:.2f} | {r['wall_s']:.2f} (drafting {r['draft_s']:.2f}) | "
                  f"{timed_seconds / r['wall_s']:.1f} | {r['peak_mb']:.0f} |")
    names = list(rows[0]["wer"]) if rows else []
    print("\nWord error rate, % (lower case, no punctuation):\n")
    print("| model | recording | hollisk | transformers | faster-whisper | hollisk against transformers |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        for name in names:
            w = row["wer"][name]
            print(f"| {row['size']} | {name} | {w['ours']:.1f} | {w['transformers']:.1f} | {w['faster-whisper']:.1f} "
                  f"| {w['same as reference']:.1f} |")


if __name__ == "__main__":
    main()
