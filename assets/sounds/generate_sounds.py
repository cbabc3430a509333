#!/usr/bin/python3
"""Synthesises the game's sound files from seeded noise and tones.

Run from anywhere: ./generate_sounds.py writes every file beside this script. WAV files are
written directly; OGG Vorbis and MP3 files are encoded from a temporary WAV with sox (Debian:
sox and libsox-fmt-all). The numbers are seeded, so a run remakes the same sounds.
"""

import pathlib
import subprocess
import tempfile
import wave

import numpy as np

RATE = 44100
HERE = pathlib.Path(__file__).resolve().parent


def seconds(duration):
    return int(round(duration * RATE))


def time_axis(duration):
    return np.arange(seconds(duration)) / RATE


def band_limited(signal, low_hz, high_hz, tilt=0.0):
    """Keeps the band low_hz..high_hz with soft edges; tilt < 0 darkens it (dB per octave / 6).

    The filter works on the FFT of the whole signal, so it is circular: a loop stays a loop.
    """
    spectrum = np.fft.rfft(signal)
    freqs = np.fft.rfftfreq(len(signal), 1.0 / RATE)
    safe = np.maximum(freqs, 1.0)
    gain = 1.0 / (1.0 + (low_hz / safe) ** 4) / (1.0 + (safe / high_hz) ** 4)
    if tilt:
        gain *= (safe / 1000.0) ** tilt
    gain[0] = 0.0
    return np.fft.irfft(spectrum * gain, len(signal))


def decay(duration, attack, tau, start=0.0):
    """A linear attack from `start` seconds, then an exponential decay with time constant tau."""
    t = time_axis(duration) - start
    envelope = np.where(t < attack, np.clip(t / attack, 0.0, 1.0), np.exp(-(t - attack) / tau))
    return np.where(t < 0.0, 0.0, envelope)


def sweep_tone(duration, start_hz, end_hz, tau_sweep):
    """A sine whose pitch glides from start_hz towards end_hz with time constant tau_sweep."""
    t = time_axis(duration)
    freq = end_hz + (start_hz - end_hz) * np.exp(-t / tau_sweep)
    return np.sin(2.0 * np.pi * np.cumsum(freq) / RATE)


def grains(duration, rng, count, spread, low_hz, high_hz, grain_tau, loop=False):
    """Short clicks of filtered noise at random times: the crackle of grass and dirt.

    Grain times follow an exponential spread from the start (or are uniform, wrapping round,
    for a loop).
    """
    total = seconds(duration)
    out = np.zeros(total)
    length = seconds(grain_tau * 6.0)
    shape = np.exp(-np.arange(length) / (grain_tau * RATE))
    for _ in range(count):
        if loop:
            start = rng.integers(0, total)
        else:
            start = min(int(rng.exponential(spread) * RATE), total - 1)
        click = rng.standard_normal(length) * shape * rng.uniform(0.3, 1.0)
        index = (start + np.arange(length)) % total
        if not loop:
            keep = start + np.arange(length) < total
            index = index[keep]
            click = click[keep]
        out[index] += click
    return band_limited(out, low_hz, high_hz)


def fade_edges(signal, fade_in=0.002, fade_out=0.02):
    out = signal.copy()
    n_in = seconds(fade_in)
    n_out = seconds(fade_out)
    out[:n_in] *= np.linspace(0.0, 1.0, n_in)
    out[-n_out:] *= np.linspace(1.0, 0.0, n_out)
    return out


def normalized(signal, peak):
    return signal * (peak / np.max(np.abs(signal)))


def footstep(seed):
    """A soft step on grass: a dull heel thump under a short rustle with a few blade crackles."""
    rng = np.random.default_rng(seed)
    duration = 0.24
    n = seconds(duration)
    pitch = rng.uniform(0.85, 1.15)
    thump = band_limited(rng.standard_normal(n), 40.0, 260.0 * pitch) * decay(duration, 0.004, 0.03)
    rustle = band_limited(rng.standard_normal(n), 1200.0 * pitch, 6000.0) * decay(
        duration, 0.01, 0.045, start=rng.uniform(0.005, 0.02))
    crackle = grains(duration, rng, int(rng.integers(10, 18)), 0.05, 1800.0, 7000.0, 0.0012)
    mix = (1.0 * normalized(thump, 1.0) + 0.45 * normalized(rustle, 1.0) + 0.35 * normalized(crackle, 1.0))
    return normalized(fade_edges(mix), 0.55)


def block_break():
    """A block giving way: a thud and a dense crunch of earth and roots that thins out."""
    rng = np.random.default_rng(101)
    duration = 0.45
    n = seconds(duration)
    thud = band_limited(rng.standard_normal(n), 40.0, 350.0) * decay(duration, 0.003, 0.05)
    crunch = grains(duration, rng, 140, 0.09, 700.0, 6000.0, 0.002)
    body = band_limited(rng.standard_normal(n), 500.0, 3000.0, tilt=-0.5) * decay(duration, 0.005, 0.08)
    mix = 0.9 * normalized(thud, 1.0) + 0.8 * normalized(crunch, 1.0) + 0.35 * normalized(body, 1.0)
    return normalized(fade_edges(np.tanh(1.5 * mix)), 0.85)


def block_place():
    """A block set down: a short, solid knock with a touch of grass."""
    rng = np.random.default_rng(202)
    duration = 0.22
    n = seconds(duration)
    knock = sweep_tone(duration, 240.0, 120.0, 0.02) * decay(duration, 0.002, 0.035)
    thud = band_limited(rng.standard_normal(n), 40.0, 500.0) * decay(duration, 0.002, 0.025)
    rustle = grains(duration, rng, 14, 0.03, 1500.0, 6000.0, 0.0015)
    mix = 0.8 * normalized(knock, 1.0) + 0.7 * normalized(thud, 1.0) + 0.25 * normalized(rustle, 1.0)
    return normalized(fade_edges(mix), 0.75)


def player_hurt():
    """A blow to the player: a heavy, slightly overdriven punch that drops in pitch."""
    rng = np.random.default_rng(303)
    duration = 0.32
    n = seconds(duration)
    punch = sweep_tone(duration, 260.0, 70.0, 0.05) * decay(duration, 0.003, 0.09)
    smack = band_limited(rng.standard_normal(n), 300.0, 3500.0) * decay(duration, 0.001, 0.012)
    mix = normalized(punch, 1.0) + 0.6 * normalized(smack, 1.0)
    return normalized(fade_edges(np.tanh(2.5 * mix)), 0.85)


def player_dead():
    """The player's death: a slow, wavering fall in two voices that fades away."""
    duration = 1.5
    t = time_axis(duration)
    glide = 392.0 * np.exp(-t * 1.1) + 60.0
    vibrato = 1.0 + 0.025 * np.sin(2.0 * np.pi * 5.5 * t)
    mix = np.zeros_like(t)
    for ratio, level in ((1.0, 1.0), (0.75, 0.6)):
        phase = 2.0 * np.pi * np.cumsum(glide * ratio * vibrato) / RATE
        mix += level * sum(np.sin(k * phase) / k for k in range(1, 6))
    envelope = decay(duration, 0.03, 0.6) * np.clip((duration - t) / 0.4, 0.0, 1.0)
    darkened = band_limited(mix * envelope, 50.0, 2500.0)
    return normalized(fade_edges(darkened, fade_out=0.05), 0.7)


def rain_loop():
    """Steady rain: a wash of filtered noise with scattered drops, periodic over its length."""
    rng = np.random.default_rng(404)
    duration = 2.5
    n = seconds(duration)
    t = time_axis(duration)
    wash = band_limited(rng.standard_normal(n), 250.0, 9000.0, tilt=-0.35)
    # Whole cycles over the loop, so the swell joins up at the seam.
    wash *= 1.0 + 0.12 * np.sin(2.0 * np.pi * 2.0 * t / duration) + 0.08 * np.sin(2.0 * np.pi * 5.0 * t / duration)
    drops = grains(duration, rng, 700, 0.0, 1500.0, 9000.0, 0.0015, loop=True)
    mix = normalized(wash, 1.0) + 0.45 * normalized(drops, 1.0)
    return normalized(mix, 0.6)


def mob_hit():
    """A hit landing on a creature: a quick thwack with a hollow body knock."""
    rng = np.random.default_rng(505)
    duration = 0.22
    n = seconds(duration)
    thwack = band_limited(rng.standard_normal(n), 500.0, 2800.0) * decay(duration, 0.001, 0.025)
    knock = sweep_tone(duration, 190.0, 110.0, 0.04) * decay(duration, 0.002, 0.06)
    mix = 0.9 * normalized(thwack, 1.0) + normalized(knock, 1.0)
    return normalized(fade_edges(np.tanh(1.8 * mix)), 0.8)


def stack_pickup():
    """Picking a stack up: a bright two-note rising blip."""
    duration = 0.15
    t = time_axis(duration)
    mix = np.zeros_like(t)
    for start, freq in ((0.0, 784.0), (0.055, 1175.0)):
        phase = 2.0 * np.pi * freq * np.clip(t - start, 0.0, None)
        tone = np.sin(phase) + 0.25 * np.sin(2.0 * phase)
        mix += tone * decay(duration, 0.003, 0.035, start=start)
    return normalized(fade_edges(mix, fade_out=0.01), 0.5)


def write_wav(path, signal):
    samples = np.clip(np.round(signal * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())


def write_encoded(path, signal, compression):
    """Encodes through a temporary WAV; `compression` is sox's -C (Vorbis quality, MP3 kbit/s)."""
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "source.wav"
        write_wav(source, signal)
        subprocess.run(["sox", str(source), "-C", str(compression), str(path)], check=True)


def main():
    steps = HERE / "steps"
    steps.mkdir(exist_ok=True)
    for index in range(6):
        write_encoded(steps / f"grass{index + 1}.ogg", footstep(seed=index + 1), 3)
    write_encoded(HERE / "grass1.ogg", block_break(), 3)
    write_encoded(HERE / "grass3.ogg", block_place(), 3)
    write_encoded(HERE / "hit2.ogg", player_hurt(), 3)
    write_encoded(HERE / "dead.mp3", player_dead(), 96)
    ambient = HERE / "ambient"
    ambient.mkdir(exist_ok=True)
    write_wav(ambient / "rain.wav", rain_loop())
    write_wav(HERE / "hit-enemy.wav", mob_hit())
    write_wav(HERE / "block-pickup.wav", stack_pickup())


if __name__ == "__main__":
    main()
