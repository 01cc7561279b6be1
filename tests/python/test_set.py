"""tavoexif.set: the edit of `tavo-exif set`, with its names, checks and
messages; nothing is written when it fails."""
import os
import struct
import subprocess

import pytest

import tavoexif

TOOL = os.environ.get("TAVO_EXIF_TOOL", "")


@pytest.fixture
def photo(tmp_path):
    if not TOOL:
        pytest.fail("TAVO_EXIF_TOOL names no tavo-exif; run the tests through ctest")
    path = tmp_path / "photo.jpg"
    subprocess.run([TOOL, "sample", str(path), "--width", "64", "--height", "48"], check=True)
    return path


def command_set(path, out_dir, *arguments):
    return subprocess.run([TOOL, "set", "-o", str(out_dir), *arguments, str(path)], capture_output=True)


def test_set_writes_what_the_command_writes(photo, tmp_path):
    tags = {"Copyright": "(c) Ana Lima", "Keywords": ["beach", "sea, summer"], "xmp:Rating": "4"}
    result = tavoexif.set(photo, tags=tags, delete=["Artist"], output=tmp_path / "module.jpg")
    assert result == {"changed": True, "unread": [], "other_links": 0}
    by_command = command_set(photo, tmp_path / "command", "--tag", "Copyright=(c) Ana Lima", "--tag",
                             "Keywords=beach", "--tag", "Keywords=sea, summer", "--tag", "xmp:Rating=4",
                             "--delete", "Artist")
    assert by_command.returncode == 0, by_command.stderr
    assert (tmp_path / "module.jpg").read_bytes() == (tmp_path / "command" / "photo.jpg").read_bytes()
    document = tavoexif.read(tmp_path / "module.jpg")
    main = {tag["name"]: tag["value"] for tag in document["exif"]["Main"]}
    assert main["Copyright"] == "(c) Ana Lima"
    assert "Artist" not in main


def test_in_place_replaces_the_file(photo):
    before = photo.read_bytes()
    assert tavoexif.set(photo, tags={"Artist": "Ana"}, in_place=True)["changed"]
    assert photo.read_bytes() != before
    main = {tag["name"]: tag["value"] for tag in tavoexif.read(photo)["exif"]["Main"]}
    assert main["Artist"] == "Ana"


@pytest.mark.parametrize(
    "tags, delete, arguments",
    [
        ({"NoSuchName": "1"}, [], ["--tag", "NoSuchName=1"]),
        ({"ISOSpeedRatings": "many"}, [], ["--tag", "ISOSpeedRatings=many"]),
        ({"Copyright": "x"}, ["Copyright"], ["--tag", "Copyright=x", "--delete", "Copyright"]),
        ({"Copyright": ""}, [], ["--tag", "Copyright="]),
    ],
    ids=["unknown-name", "bad-value", "set-and-deleted", "empty-value"],
)
def test_refusals_are_those_of_the_command_and_write_nothing(photo, tmp_path, tags, delete, arguments):
    before = photo.read_bytes()
    output = tmp_path / "out.jpg"
    with pytest.raises(tavoexif.Error) as raised:
        tavoexif.set(photo, tags=tags, delete=delete, output=output)
    assert not output.exists()
    assert photo.read_bytes() == before
    by_command = command_set(photo, tmp_path / "command", *arguments)
    assert by_command.returncode != 0
    assert str(raised.value) in by_command.stderr.decode()


def test_a_file_that_is_no_jpeg_is_refused_and_left_alone(tmp_path):
    bad = tmp_path / "bad.jpg"
    bad.write_bytes(b"not a photo")
    with pytest.raises(tavoexif.Error):
        tavoexif.set(bad, tags={"Artist": "Ana"}, in_place=True)
    assert bad.read_bytes() == b"not a photo"


def photoshop_file(resources):
    """A Photoshop document of 2 x 2 pixels with these image resources."""
    def resource(resource_id, data):
        block = b"8BIM" + struct.pack(">HHI", resource_id, 0, len(data)) + data
        return block + b"\0" * (len(data) % 2)
    section = b"".join(resource(resource_id, data) for resource_id, data in resources)
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, 2, 2, 8, 3)
    image = struct.pack(">H", 0) + bytes(range(12))
    return header + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + struct.pack(">I", 0) + image


def test_a_photoshop_file_is_edited_through_its_resources(tmp_path):
    source = tmp_path / "photo.psd"
    source.write_bytes(photoshop_file([(0x03ED, bytes(16)), (0x0404, b"\x1c\x02\x78\x00\x03cap")]))
    result = tavoexif.set(source, tags={"Artist": "Ana", "Keywords": ["sea"]}, output=tmp_path / "out.psd")
    assert result["changed"]
    by_command = command_set(source, tmp_path / "command", "--tag", "Artist=Ana", "--tag", "Keywords=sea")
    assert by_command.returncode == 0, by_command.stderr
    written = (tmp_path / "out.psd").read_bytes()
    assert written == (tmp_path / "command" / "photo.psd").read_bytes()
    assert written.endswith(source.read_bytes()[-18:])
    document = tavoexif.read(tmp_path / "out.psd")
    main = {tag["name"]: tag["value"] for tag in document["exif"]["Main"]}
    assert main["Artist"] == "Ana"


@pytest.mark.parametrize(
    "options",
    [{"tags": {"Artist": "Ana"}}, {"tags": {"Artist": "Ana"}, "in_place": True, "output": "x.jpg"},
     {"in_place": True}, {"tags": {"Keywords": []}, "in_place": True}],
    ids=["no-target", "two-targets", "no-edit", "empty-list"],
)
def test_usage_errors_raise_value_error(photo, options):
    before = photo.read_bytes()
    with pytest.raises(ValueError):
        tavoexif.set(photo, **options)
    assert photo.read_bytes() == before
