#!/usr/bin/env python3
"""Writes the small test models and their JSON files into one folder.

The models have the input and output names, shapes and element types of the
product's models, and behave simply but meaningfully, so that tests can
check real pitches, notes, breaths and phones end to end:

- ctx.onnx, rmvpe.onnx: the pitch posterior peaks at the bins of the
  loudest mel bands (a pure tone gives its own pitch, a solo voice a
  confident peak, two voices two weaker ones), scaled by a voicing gate on
  the loudest band's level.
- segmenter*.onnx: onset where a heuristic note starts or the pitch jumps,
  inside where the frame is voiced, offset where voicing ends.
- breath.onnx: breath where an unvoiced frame is within 20 dB of the take's
  loud level.
- phones.onnx, phones-fp16.onnx: per 320 samples, 0 (blank) for quiet
  audio, 1 for low-pitched sound and 2 for hiss.

Usage: make_test_models.py OUTPUT_FOLDER
"""

import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8

BANDS = 128
BINS = 360
CTX_FRAMES = 2048
SILENT_DB = -6.0  # log-mel level (natural log) at which the voicing gate is half open


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, folder, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="velmora-test-models")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name))


def hz_to_mel(hz):
    return 2595.0 * np.log10(1.0 + hz / 700.0)


def mel_to_hz(mel):
    return 700.0 * (10.0 ** (mel / 2595.0) - 1.0)


def band_to_bin_weights():
    """128 x 360: each band spreads its weight as a gaussian (in cents)
    around the pitch bins of its centre frequency."""
    edges = mel_to_hz(np.linspace(hz_to_mel(30.0), hz_to_mel(8000.0), BANDS + 2))
    centres = edges[1:-1]
    centre_cents = 1200.0 * np.log2(centres / 10.0)
    spacing = np.gradient(centre_cents)
    sigma = np.maximum(60.0, 1.5 * spacing)
    bin_cents = 20.0 * np.arange(BINS) + 1997.379408437619
    weights = np.exp(-0.5 * ((bin_cents[None, :] - centre_cents[:, None]) / sigma[:, None]) ** 2)
    return weights.astype(np.float32)


def bin_to_key_weights():
    """360 x 88: pitch bin i belongs to the piano key nearest its pitch."""
    bin_cents = 20.0 * np.arange(BINS) + 1997.379408437619
    midi = (bin_cents - 1200.0 * math.log2(44.0)) / 100.0 + 69.0
    key = np.rint(midi).astype(int) - 21  # class k = MIDI k + 20, column k - 1
    weights = np.zeros((BINS, 88), dtype=np.float32)
    for i, k in enumerate(key):
        if 0 <= k < 88:
            weights[i, k] = 1.0
    return weights


def pitch_nodes(mel_frame_major, prefix):
    """Nodes from a frame-major log-mel [1, T, 128] to the pitch posterior
    [1, T, 360] and the voicing gate [1, T, 1]."""
    p = prefix
    nodes = [
        # Softmax of twice the log level shares the frame out by squared band
        # level: a voice's fundamental outweighs its harmonics, so a solo
        # voice gets a confident peak and two voices split it.
        helper.make_node("Mul", [mel_frame_major, p + "sharpness"], [p + "sharpened"]),
        helper.make_node("Softmax", [p + "sharpened"], [p + "share"], axis=2),
        helper.make_node("MatMul", [p + "share", p + "bandBins"], [p + "raw"]),
        helper.make_node("ReduceMax", [mel_frame_major], [p + "loudest"], axes=[2], keepdims=1),
        helper.make_node("Sub", [p + "loudest", p + "silent"], [p + "over"]),
        helper.make_node("Mul", [p + "over", p + "slope"], [p + "gateIn"]),
        helper.make_node("Sigmoid", [p + "gateIn"], [p + "gate"]),
        helper.make_node("Mul", [p + "raw", p + "gate"], [p + "pitch"]),
    ]
    inits = [
        const(p + "bandBins", band_to_bin_weights()),
        const(p + "sharpness", np.array(2.0, dtype=np.float32)),
        const(p + "silent", np.array(SILENT_DB, dtype=np.float32)),
        const(p + "slope", np.array(2.0, dtype=np.float32)),
    ]
    return nodes, inits, p + "pitch", p + "gate"


def make_ctx(folder):
    nodes, inits, pitch, gate = pitch_nodes("mel", "")
    nodes[-1].output[0] = "pitch"
    nodes += [
        helper.make_node("Sub", ["one", gate], ["ungated"]),
        helper.make_node("ReduceMax", ["pitch"], ["peak"], axes=[2], keepdims=1),
        helper.make_node("Concat", [gate, "ungated", "peak"], ["notes"], axis=2),
        # Intended note: the pitch mass per piano key, sharpened and shared
        # out over the voiced part; class 0 holds the unvoiced part.
        helper.make_node("MatMul", ["pitch", "binKeys"], ["keyMass"]),
        helper.make_node("Mul", ["keyMass", "keyMass"], ["keySquare"]),
        helper.make_node("Mul", ["keySquare", "keySquare"], ["keySharp"]),
        helper.make_node("ReduceSum", ["keySharp", "lastAxis"], ["keyTotal"], keepdims=1),
        helper.make_node("Add", ["keyTotal", "tiny"], ["keyTotalSafe"]),
        helper.make_node("Div", ["keySharp", "keyTotalSafe"], ["keyShare"]),
        helper.make_node("Mul", ["keyShare", gate], ["keys"]),
        helper.make_node("Concat", ["ungated", "keys"], ["intended"], axis=2),
    ]
    inits += [
        const("one", np.array(1.0, dtype=np.float32)),
        const("tiny", np.array(1e-9, dtype=np.float32)),
        const("binKeys", bin_to_key_weights()),
        const("lastAxis", np.array([2], dtype=np.int64)),
    ]
    graph = helper.make_graph(
        nodes, "ctx",
        [helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, CTX_FRAMES, BANDS])],
        [helper.make_tensor_value_info("pitch", TensorProto.FLOAT, [1, CTX_FRAMES, BINS]),
         helper.make_tensor_value_info("notes", TensorProto.FLOAT, [1, CTX_FRAMES, 3]),
         helper.make_tensor_value_info("intended", TensorProto.FLOAT, [1, CTX_FRAMES, 89])],
        inits)
    save(graph, folder, "ctx.onnx")


def make_rmvpe(folder):
    nodes, inits, pitch, _ = pitch_nodes("frames", "")
    nodes.insert(0, helper.make_node("Transpose", ["input"], ["frames"], perm=[0, 2, 1]))
    nodes[-1].output[0] = "output"
    graph = helper.make_graph(
        nodes, "rmvpe",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, BANDS, "frames"])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, "frames", BINS])],
        inits)
    save(graph, folder, "rmvpe.onnx")


def column(nodes, inits, rows, index, name):
    inits.append(const(name + "Index", np.array(index, dtype=np.int64)))
    nodes.append(helper.make_node("Gather", [rows, name + "Index"], [name], axis=2))  # [1, T]


def make_segmenter(folder, name, features):
    nodes, inits = [], []
    column(nodes, inits, "x", 129, "voiced")
    column(nodes, inits, "x", 131, "step")
    column(nodes, inits, "x", 134, "start")
    nodes += [
        helper.make_node("Abs", ["step"], ["jump"]),
        helper.make_node("Add", ["start", "jump"], ["onsetRaw"]),
        helper.make_node("Clip", ["onsetRaw", "zero", "one"], ["onset"]),
        # Offset where the next frame is no longer voiced.
        helper.make_node("Slice", ["voiced", "sliceStart", "sliceEnd", "sliceAxis"], ["voicedLater"]),
        helper.make_node("Concat", ["voicedLater", "pad"], ["voicedNext"], axis=1),
        helper.make_node("Sub", ["voiced", "voicedNext"], ["offsetRaw"]),
        helper.make_node("Clip", ["offsetRaw", "zero", "one"], ["offset"]),
        helper.make_node("Unsqueeze", ["onset", "lastAxis"], ["onset3"]),
        helper.make_node("Unsqueeze", ["offset", "lastAxis"], ["offset3"]),
        helper.make_node("Unsqueeze", ["voiced", "lastAxis"], ["inside3"]),
        helper.make_node("Concat", ["onset3", "offset3", "inside3"], ["prob"], axis=2),
    ]
    inits += [
        const("zero", np.array(0.0, dtype=np.float32)),
        const("one", np.array(1.0, dtype=np.float32)),
        const("sliceStart", np.array([1], dtype=np.int64)),
        const("sliceEnd", np.array([np.iinfo(np.int64).max], dtype=np.int64)),
        const("sliceAxis", np.array([1], dtype=np.int64)),
        const("pad", np.zeros((1, 1), dtype=np.float32)),
        const("lastAxis", np.array([2], dtype=np.int64)),
    ]
    graph = helper.make_graph(
        nodes, "segmenter",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", features])],
        [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 3])],
        inits)
    save(graph, folder, name)


def make_breath(folder):
    nodes, inits = [], []
    column(nodes, inits, "x", 129, "voiced")
    column(nodes, inits, "x", 134, "level")  # level relative to the loud level / 20, -3..0
    nodes += [
        helper.make_node("Sub", ["one", "voiced"], ["unvoiced"]),
        helper.make_node("Add", ["level", "one"], ["above"]),
        helper.make_node("Mul", ["above", "steep"], ["aboveSteep"]),
        helper.make_node("Sigmoid", ["aboveSteep"], ["audible"]),
        helper.make_node("Mul", ["unvoiced", "audible"], ["breath"]),
        helper.make_node("Unsqueeze", ["breath", "lastAxis"], ["prob"]),
    ]
    inits += [
        const("one", np.array(1.0, dtype=np.float32)),
        const("steep", np.array(12.0, dtype=np.float32)),
        const("lastAxis", np.array([2], dtype=np.int64)),
    ]
    graph = helper.make_graph(
        nodes, "breath",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "frames", 135])],
        [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, "frames", 1])],
        inits)
    save(graph, folder, "breath.onnx")


def make_phones(folder, name, half_weights):
    """Per 320 samples of the normalised audio: its energy e and the energy
    of its first difference d. Scores: blank 0.05, sound e - d, hiss d - e."""
    hop = 320
    nodes, inits = [], []

    def weight(wname, array):
        # The fp16 model stores its weights in half precision.
        if half_weights:
            inits.append(const(wname + "Half", array.astype(np.float16)))
            nodes.append(helper.make_node("Cast", [wname + "Half"], [wname], to=TensorProto.FLOAT))
        else:
            inits.append(const(wname, array.astype(np.float32)))

    weight("mean", np.full((1, 1, hop), 1.0 / hop))
    weight("diff", np.array([[[-1.0, 1.0]]]))
    nodes += [
        helper.make_node("Unsqueeze", ["audio", "channelAxis"], ["wave"]),  # [1, 1, N]
        # One extra frame of zeros, dropped again below, keeps the frame
        # count at floor(N / 320) for any N, 0 to 319 included.
        helper.make_node("Pad", ["wave", "padding"], ["padded"]),
        helper.make_node("Mul", ["padded", "padded"], ["square"]),
        helper.make_node("Conv", ["square", "mean"], ["energyAll"], kernel_shape=[hop], strides=[hop]),
        helper.make_node("Conv", ["padded", "diff"], ["delta"], kernel_shape=[2], pads=[1, 0]),
        helper.make_node("Mul", ["delta", "delta"], ["deltaSquare"]),
        helper.make_node("Slice", ["deltaSquare", "zeroStart", "waveLength", "timeAxis"], ["deltaSquareFit"]),
        helper.make_node("Conv", ["deltaSquareFit", "mean"], ["hissAll"], kernel_shape=[hop], strides=[hop]),
        helper.make_node("Slice", ["energyAll", "zeroStart", "dropLast", "timeAxis"], ["energy"]),
        helper.make_node("Slice", ["hissAll", "zeroStart", "dropLast", "timeAxis"], ["hiss"]),
        helper.make_node("Sub", ["energy", "hiss"], ["sound"]),
        helper.make_node("Sub", ["hiss", "energy"], ["hissScore"]),
        helper.make_node("Mul", ["energy", "zeroF"], ["energyZero"]),
        helper.make_node("Add", ["energyZero", "blankScore"], ["blank"]),
        helper.make_node("Concat", ["blank", "sound", "hissScore"], ["scores"], axis=1),
        helper.make_node("ArgMax", ["scores"], ["ids"], axis=1, keepdims=0),  # [1, T] int64
    ]
    inits += [
        const("channelAxis", np.array([1], dtype=np.int64)),
        const("padding", np.array([0, 0, 0, 0, 0, hop], dtype=np.int64)),
        const("zeroStart", np.array([0], dtype=np.int64)),
        const("dropLast", np.array([-1], dtype=np.int64)),
        const("waveLength", np.array([np.iinfo(np.int64).max], dtype=np.int64)),
        const("timeAxis", np.array([2], dtype=np.int64)),
        const("zeroF", np.array(0.0, dtype=np.float32)),
        const("blankScore", np.array(0.05, dtype=np.float32)),
    ]
    graph = helper.make_graph(
        nodes, "phones",
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("ids", TensorProto.INT64, [1, "ids"])],
        inits)
    save(graph, folder, name)


def write_json(folder, name, content):
    with open(os.path.join(folder, name), "w", encoding="ascii") as out:
        json.dump(content, out, indent=2)
        out.write("\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    make_ctx(folder)
    make_rmvpe(folder)
    for name, features in (("segmenter.onnx", 136), ("segmenter-ctx.onnx", 143),
                           ("segmenter-ctx-gpu.onnx", 143), ("segmenter-ctx-cpu.onnx", 143)):
        make_segmenter(folder, name, features)
    make_breath(folder)
    make_phones(folder, "phones.onnx", False)
    make_phones(folder, "phones-fp16.onnx", True)

    decode = {"onset": 0.5, "inside": 0.5, "offset": 0.6, "min_note": 0.03, "settle": 0.03, "min_gap": 0.05}
    write_json(folder, "segmenter.json", {"decode": decode})
    write_json(folder, "segmenter-ctx.json", {"decode": decode, "split": {"gpu": 1, "cpu": 1}})
    write_json(folder, "breath.json", {"threshold": 0.8, "shortest_frames": 8, "gap_frames": 3,
                                       "gate": {"voiced_share": 0.5, "over_db": -15, "under_db": None}})
    write_json(folder, "phones.json", {"vocab": {"0": "<blank>", "1": "a", "2": "s"}, "blank": 0})


if __name__ == "__main__":
    main()
