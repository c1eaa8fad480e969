#!/usr/bin/env python3
"""Writes tiny speech-recognition models (ggml format) and a small
pronunciation dictionary (cmudict.dict) into one folder.

Every model has the real vocabulary layout (51865 ids: 50257 text tokens,
then end of text, start of text, 99 languages, the task tokens and 1501
timestamps), 80 mel bands with proper triangular filters, one encoder layer
with random weights, and a decoder built so that greedy decoding is
predictable whatever the audio: every attention and feed-forward block adds
nothing, so each position's output depends only on its own token and
position embeddings, and the position embeddings point at a fixed answer.

whisper.bin has four text layers of 16 heads. Language detection finds
"en"; every 30 s window gives one segment from 0.00 to 1.00 s with the
tokens " hel", "lo", " world" and ",", so the recogniser advances one second
per window.

whisper-turbo.bin, whisper-tiny.bin, whisper-base.bin and whisper-small.bin
answer the same with the text layers and heads of the large-v3-turbo
(4 x 20), tiny (4 x 6), base (6 x 8) and small (12 x 12) models;
whisper-odd.bin has a shape of no released model (3 x 4).

whisper-endless.bin (the shape of whisper.bin) never ends a segment: after the first
timestamp it answers " hel" at every position, so each window decodes to the
length limit and is retried at every fallback temperature, seconds of work
per window.

Usage: make_tiny_whisper.py OUTPUT_FOLDER
"""

import os
import struct
import sys

import numpy as np

N_VOCAB = 51865          # multilingual layout with 99 languages
N_TEXT = 50257           # text tokens stored in the file
EOT = 50257
SOT = 50258
LANG_EN = SOT + 1
BEG = 50364              # first timestamp token (0.00 s)

N_MELS = 80
N_FFT = 201
AUDIO_CTX = 1500
AUDIO_HEAD = 4
AUDIO_LAYER = 1
TEXT_CTX = 448

# Designed text tokens (ids of the stored vocabulary).
SPACE = 220
TOKENS = {1000: b" hel", 1001: b"lo", 1002: b" world", 1003: b","}

# What each decoder position answers: position 0 follows the start of text
# (language detection); the prompt is start of text, language, transcribe,
# so position 2 gives the first token of a segment.
ANSWERS = {0: LANG_EN, 2: BEG, 3: 1000, 4: 1001, 5: 1002, 6: 1003, 7: BEG + 50, 8: EOT}
ENDLESS = {0: LANG_EN, 2: BEG, **{p: 1000 for p in range(3, TEXT_CTX)}}

# name: (text layers, text heads, text state, answers); the state (the
# encoder's too) is a multiple of the heads and of AUDIO_HEAD.
MODELS = {
    "whisper.bin": (4, 16, 64, ANSWERS),
    "whisper-turbo.bin": (4, 20, 80, ANSWERS),
    "whisper-tiny.bin": (4, 6, 48, ANSWERS),
    "whisper-base.bin": (6, 8, 64, ANSWERS),
    "whisper-small.bin": (12, 12, 48, ANSWERS),
    "whisper-odd.bin": (3, 4, 64, ANSWERS),
    "whisper-endless.bin": (4, 16, 64, ENDLESS),
}


def mel_filters(sr=16000, n_fft=400, n_mels=N_MELS):
    """Slaney-style triangular mel filters, area-normalised."""
    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        mel = f / (200.0 / 3)
        log_t = f >= 1000.0
        return np.where(log_t, 15.0 + np.log(np.maximum(f, 1e-9) / 1000.0) / (np.log(6.4) / 27.0), mel)

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        f = m * (200.0 / 3)
        log_t = m >= 15.0
        return np.where(log_t, 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0)), f)

    fft_freqs = np.linspace(0, sr / 2, n_fft // 2 + 1)
    mels = np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2), n_mels + 2)
    hz = mel_to_hz(mels)
    weights = np.zeros((n_mels, n_fft // 2 + 1))
    for i in range(n_mels):
        lower = (fft_freqs - hz[i]) / (hz[i + 1] - hz[i])
        upper = (hz[i + 2] - fft_freqs) / (hz[i + 2] - hz[i + 1])
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (hz[2:n_mels + 2] - hz[:n_mels]))[:, None]
    return weights.astype(np.float32)


def write_tensor(out, name, array):
    array = np.ascontiguousarray(array, dtype=np.float32)
    encoded = name.encode("ascii")
    out.write(struct.pack("iii", array.ndim, len(encoded), 0))  # 0: float32
    for dim in reversed(array.shape):
        out.write(struct.pack("i", dim))
    out.write(encoded)
    array.tofile(out)


def make_whisper(path, text_layer, text_head, text_state, answers):
    rng = np.random.default_rng(1234)

    def small(*shape):
        return rng.normal(0.0, 0.02, shape).astype(np.float32)

    def zeros(*shape):
        return np.zeros(shape, dtype=np.float32)

    def ones(*shape):
        return np.ones(shape, dtype=np.float32)

    with open(path, "wb") as out:
        out.write(struct.pack("I", 0x67676D6C))
        out.write(struct.pack("11i", N_VOCAB, AUDIO_CTX, text_state, AUDIO_HEAD, AUDIO_LAYER,
                              TEXT_CTX, text_state, text_head, text_layer, N_MELS, 0))
        out.write(struct.pack("ii", N_MELS, N_FFT))
        mel_filters().tofile(out)

        out.write(struct.pack("i", N_TEXT))
        for i in range(N_TEXT):
            if i == SPACE:
                text = b" "
            elif i in TOKENS:
                text = TOKENS[i]
            else:
                text = b"<%d>" % i
            out.write(struct.pack("I", len(text)))
            out.write(text)

        # Encoder: random weights.
        s = text_state  # the decoder attends to the encoder at its own width
        write_tensor(out, "encoder.positional_embedding", small(AUDIO_CTX, s))
        write_tensor(out, "encoder.conv1.weight", small(s, N_MELS, 3))
        write_tensor(out, "encoder.conv1.bias", small(s, 1))
        write_tensor(out, "encoder.conv2.weight", small(s, s, 3))
        write_tensor(out, "encoder.conv2.bias", small(s, 1))
        write_tensor(out, "encoder.ln_post.weight", ones(s))
        write_tensor(out, "encoder.ln_post.bias", zeros(s))
        for i in range(AUDIO_LAYER):
            p = "encoder.blocks.%d." % i
            write_tensor(out, p + "mlp_ln.weight", ones(s))
            write_tensor(out, p + "mlp_ln.bias", zeros(s))
            write_tensor(out, p + "mlp.0.weight", small(4 * s, s))
            write_tensor(out, p + "mlp.0.bias", zeros(4 * s))
            write_tensor(out, p + "mlp.2.weight", small(s, 4 * s))
            write_tensor(out, p + "mlp.2.bias", zeros(s))
            write_tensor(out, p + "attn_ln.weight", ones(s))
            write_tensor(out, p + "attn_ln.bias", zeros(s))
            write_tensor(out, p + "attn.query.weight", small(s, s))
            write_tensor(out, p + "attn.query.bias", zeros(s))
            write_tensor(out, p + "attn.key.weight", small(s, s))
            write_tensor(out, p + "attn.value.weight", small(s, s))
            write_tensor(out, p + "attn.value.bias", zeros(s))
            write_tensor(out, p + "attn.out.weight", small(s, s))
            write_tensor(out, p + "attn.out.bias", zeros(s))

        # Decoder: token k of the answers gets its own direction; the
        # position embedding of a position points strongly at its answer.
        t = text_state
        directions = {}
        for token in answers.values():
            directions.setdefault(token, 1 + len(directions))
        embedding = small(N_VOCAB, t)
        for token, axis in directions.items():
            embedding[token] = 0.0
            embedding[token, axis] = 4.0
        positions = small(TEXT_CTX, t)
        for position, token in answers.items():
            positions[position] = 0.0
            positions[position, directions[token]] = 10.0

        write_tensor(out, "decoder.positional_embedding", positions)
        write_tensor(out, "decoder.token_embedding.weight", embedding)
        write_tensor(out, "decoder.ln.weight", ones(t))
        write_tensor(out, "decoder.ln.bias", zeros(t))
        for i in range(text_layer):
            p = "decoder.blocks.%d." % i
            write_tensor(out, p + "mlp_ln.weight", ones(t))
            write_tensor(out, p + "mlp_ln.bias", zeros(t))
            write_tensor(out, p + "mlp.0.weight", small(4 * t, t))
            write_tensor(out, p + "mlp.0.bias", zeros(4 * t))
            write_tensor(out, p + "mlp.2.weight", zeros(t, 4 * t))
            write_tensor(out, p + "mlp.2.bias", zeros(t))
            for block in ("attn", "cross_attn"):
                write_tensor(out, p + block + "_ln.weight", ones(t))
                write_tensor(out, p + block + "_ln.bias", zeros(t))
                write_tensor(out, p + block + ".query.weight", small(t, t))
                write_tensor(out, p + block + ".query.bias", zeros(t))
                write_tensor(out, p + block + ".key.weight", small(t, t))
                write_tensor(out, p + block + ".value.weight", small(t, t))
                write_tensor(out, p + block + ".value.bias", zeros(t))
                write_tensor(out, p + block + ".out.weight", zeros(t, t))
                write_tensor(out, p + block + ".out.bias", zeros(t))


CMUDICT = """\
# a few words with stress digits, as the full dictionary writes them
hello HH AH0 L OW1
hello(2) HH EH0 L OW1
world W ER1 L D
la L AA1
sing S IH1 NG # a comment after the phones
"""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (layers, heads, state, answers) in MODELS.items():
        make_whisper(os.path.join(folder, name), layers, heads, state, answers)
    with open(os.path.join(folder, "cmudict.dict"), "w", encoding="ascii") as out:
        out.write(CMUDICT)


if __name__ == "__main__":
    main()
