"""tavoexif.resave: the resave of `tavo-exif resave`, with its options, checks and
messages; the same bytes as the command, nothing written when it fails."""
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import tavoexif

TOOL = os.environ.get("TAVO_EXIF_TOOL", "")


@pytest.fixture
def photo(tmp_path):
    if not TOOL:
        pytest.fail("TAVO_EXIF_TOOL names no tavo-exif; run the tests through ctest")
    path = tmp_path / "photo.jpg"
    # An odd size, so that a lossless turn of the sample (orientation 6) has
    # partial blocks to keep or trim.
    subprocess.run([TOOL, "sample", str(path), "--width", "70", "--height", "45"], check=True)
    return path


def command_resave(source, target, *arguments):
    return subprocess.run([TOOL, "resave", "--verbose", *arguments, str(source), str(target)], capture_output=True)


@pytest.mark.parametrize(
    "options, arguments",
    [
        ({}, []),
        ({"quality": 70}, ["--quality", "70"]),
        ({"quality": "keep"}, ["--quality", "keep"]),
        ({"lossless": True}, ["--lossless"]),
        ({"lossless": True, "trim": True}, ["--lossless", "--trim"]),
        ({"max_memory": 64, "max_pixels": 10000, "max_scans": 20},
         ["--max-memory", "64", "--max-pixels", "10000", "--max-scans", "20"]),
    ],
    ids=["default", "quality", "quality-keep", "lossless", "lossless-trim", "limits"],
)
def test_the_module_writes_what_the_command_writes(photo, tmp_path, options, arguments):
    result = tavoexif.resave(photo, tmp_path / "module.jpg", **options)
    by_command = command_resave(photo, tmp_path / "command.jpg", *arguments)
    assert by_command.returncode == 0, by_command.stderr
    assert (tmp_path / "module.jpg").read_bytes() == (tmp_path / "command.jpg").read_bytes()
    # The command's --verbose line, for its own output name.
    line = by_command.stdout.decode().strip()
    assert line == f"{tmp_path / 'command.jpg'}: {result['summary']}"
    warnings = [line.removeprefix("tavo-exif: ") for line in by_command.stderr.decode().splitlines()]
    assert result["warnings"] == warnings
    document = tavoexif.read(tmp_path / "module.jpg")
    main = {tag["name"]: tag["value"] for tag in document["exif"]["Main"]}
    assert main["Orientation"] == "1"


def test_a_lossless_turn_that_would_move_partial_blocks_says_so(photo, tmp_path):
    result = tavoexif.resave(photo, tmp_path / "out.jpg", lossless=True)
    assert any("warning: picture" in line for line in result["warnings"]), result


def test_in_place_replaces_the_file(photo):
    before = photo.read_bytes()
    tavoexif.resave(photo, photo)
    assert photo.read_bytes() != before
    assert tavoexif.read(photo)["exif"]["Main"]


def test_a_refusal_is_that_of_the_command_and_writes_nothing(photo, tmp_path):
    by_command = command_resave(photo, tmp_path / "command.jpg", "--max-pixels", "100")
    assert by_command.returncode == 1
    output = tmp_path / "out.jpg"
    with pytest.raises(tavoexif.Error) as raised:
        tavoexif.resave(photo, output, max_pixels=100)
    assert not output.exists()
    assert f"tavo-exif: {raised.value}\n" == by_command.stderr.decode()


def test_a_damaged_picture_needs_allow_damaged(photo, tmp_path):
    data = photo.read_bytes()
    damaged = tmp_path / "damaged.jpg"
    scan = data.rfind(b"\xff\xda")  # the picture's scan, after the thumbnail's
    damaged.write_bytes(data[: (scan + len(data)) // 2])
    refused = command_resave(damaged, tmp_path / "refused.jpg")
    assert refused.returncode == 1
    with pytest.raises(tavoexif.Error) as raised:
        tavoexif.resave(damaged, tmp_path / "out.jpg")
    assert f"tavo-exif: {raised.value}\n" == refused.stderr.decode()
    assert not (tmp_path / "out.jpg").exists()
    result = tavoexif.resave(damaged, tmp_path / "out.jpg", allow_damaged=True)
    by_command = command_resave(damaged, tmp_path / "command.jpg", "--allow-damaged")
    assert by_command.returncode == 0, by_command.stderr
    assert (tmp_path / "out.jpg").read_bytes() == (tmp_path / "command.jpg").read_bytes()
    assert any("damaged" in line for line in result["warnings"]), result


def test_a_file_that_is_no_jpeg_is_refused_and_left_alone(tmp_path):
    bad = tmp_path / "bad.jpg"
    bad.write_bytes(b"not a photo")
    with pytest.raises(tavoexif.Error) as raised:
        tavoexif.resave(bad, bad)
    assert str(raised.value).startswith(str(bad) + ": ")
    assert bad.read_bytes() == b"not a photo"
    missing = tmp_path / "missing.jpg"
    with pytest.raises(tavoexif.Error):
        tavoexif.resave(missing, tmp_path / "out.jpg")
    assert not (tmp_path / "out.jpg").exists()


@pytest.mark.parametrize(
    "options",
    [{"trim": True}, {"quality": 0}, {"quality": 101}, {"quality": "best"}, {"max_memory": 0}, {"max_pixels": 0},
     {"max_scans": 0}],
    ids=["trim-alone", "quality-0", "quality-101", "quality-word", "no-memory", "no-pixels", "no-scans"],
)
def test_usage_errors_raise_value_error(photo, tmp_path, options):
    with pytest.raises(ValueError):
        tavoexif.resave(photo, tmp_path / "out.jpg", **options)
    assert not (tmp_path / "out.jpg").exists()


def test_threads_resave_in_parallel_to_the_serial_bytes(photo, tmp_path):
    serial = tmp_path / "serial.jpg"
    tavoexif.resave(photo, serial)
    targets = [tmp_path / f"thread{index}.jpg" for index in range(8)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        list(pool.map(lambda target: tavoexif.resave(photo, target), targets))
    for target in targets:
        assert target.read_bytes() == serial.read_bytes()
