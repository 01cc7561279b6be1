#!/usr/bin/env python3
"""Catalogue the photos of a folder on a dask.distributed cluster.

    dask_catalog.py FOLDER --output CATALOG.jsonl --local-workers 4
    dask_catalog.py --paths-from LIST --output CATALOG.jsonl --scheduler tcp://HOST:8786

Each photo is read by tavoexif on a worker; the catalogue holds one JSON line
per photo: file, Make, Model, DateTimeOriginal, GPSLatitude and GPSLongitude
in decimal degrees (when the photo has them), size in bytes, and "error" with
the module's message for a file that does not read. One bad file never stops
the run. The catalogue is written to a temporary file beside it and renamed
into place once every row is in, so a stopped run leaves no half catalogue.
"""
import argparse
import json
import os
import sys
import tempfile

PHOTO_SUFFIXES = (".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".psd", ".png", ".webp",
                  ".heic", ".heif", ".avif", ".jxl")
# Photos handed to the cluster at a time: bounds the futures held, whatever the folder's size.
BATCH = 512


def walk_photos(folder):
    """The photos under folder, in a stable order (sorted names, depth first)."""
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(PHOTO_SUFFIXES):
                yield os.path.join(root, name)


def read_paths_file(path):
    with open(path, encoding="utf-8") as lines:
        return [line.rstrip("\n") for line in lines if line.strip()]


def tag_value(document, section, name):
    for entry in document.get("exif", {}).get(section, []):
        if entry.get("name") == name:
            return entry.get("value")
    return None


def rational(text):
    """'43' or '281400000/100000000' as a float; None for a zero denominator or other text."""
    numerator, _, denominator = text.strip().partition("/")
    try:
        value = float(numerator)
        if denominator:
            divisor = float(denominator)
            if divisor == 0:
                return None
            value /= divisor
    except ValueError:
        return None
    return value


def decimal_degrees(degrees_minutes_seconds, reference, negative_reference):
    """The three rationals of a GPS coordinate as signed decimal degrees, None when unusable."""
    if degrees_minutes_seconds is None:
        return None
    parts = [rational(part) for part in degrees_minutes_seconds.split(",")]
    if len(parts) != 3 or None in parts:
        return None
    degrees = parts[0] + parts[1] / 60 + parts[2] / 3600
    if reference is not None and reference.strip().upper() == negative_reference:
        degrees = -degrees
    return degrees


def catalog_row(path):
    """One row of the catalogue; runs on a worker, which must be able to import tavoexif."""
    row = {"file": path}
    try:
        row["size"] = os.stat(path).st_size
    except OSError:
        pass
    try:
        import tavoexif
        document = tavoexif.read(path)
    except Exception as error:  # any file that does not read is a row, never the end of the run
        row["error"] = str(error)
        return row
    for section, name in (("Main", "Make"), ("Main", "Model"), ("Exif", "DateTimeOriginal")):
        value = tag_value(document, section, name)
        if value is not None:
            row[name] = value
    for name, negative in (("GPSLatitude", "S"), ("GPSLongitude", "W")):
        degrees = decimal_degrees(tag_value(document, "GPS", name),
                                  tag_value(document, "GPS", name + "Ref"), negative)
        if degrees is not None:
            row[name] = degrees
    return row


def local_cluster(workers):
    """Worker processes on this machine only (127.0.0.1, no dashboards), finding tavoexif where we do."""
    from distributed import LocalCluster
    import tavoexif
    module_folder = os.path.dirname(os.path.abspath(tavoexif.__file__))
    python_path = os.pathsep.join(p for p in (module_folder, os.environ.get("PYTHONPATH")) if p)
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None,
                        env={"PYTHONPATH": python_path})


def write_catalog(client, paths, output):
    """Rows in the order of paths, into a temporary file renamed to output at the end."""
    folder = os.path.dirname(os.path.abspath(output))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(output) + ".")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as catalog:
            for start in range(0, len(paths), BATCH):
                futures = client.map(catalog_row, paths[start:start + BATCH], pure=False)
                for row in client.gather(futures):
                    catalog.write(json.dumps(row, ensure_ascii=False) + "\n")
            catalog.flush()
            os.fsync(catalog.fileno())
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Catalogue photos' metadata on a dask.distributed cluster.")
    parser.add_argument("folder", nargs="?", help="folder whose photos are catalogued (with its sub-folders)")
    parser.add_argument("--paths-from", metavar="FILE", help="catalogue the paths listed in FILE, one a line")
    parser.add_argument("--output", required=True, metavar="CATALOG.jsonl")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster's scheduler, tcp://HOST:8786")
    where.add_argument("--local-workers", type=int, metavar="N", help="start N worker processes on this machine")
    parser.add_argument("--timeout", type=float, default=30, metavar="SECONDS",
                        help="how long to wait for the scheduler (default 30)")
    arguments = parser.parse_args(argv)
    if (arguments.folder is None) == (arguments.paths_from is None):
        parser.error("give either FOLDER or --paths-from FILE")
    if arguments.local_workers is not None and arguments.local_workers < 1:
        parser.error("--local-workers needs at least 1")
    return arguments


def main(argv=None):
    arguments = parse_arguments(argv)
    if arguments.folder is not None:
        if not os.path.isdir(arguments.folder):
            sys.exit(f"dask_catalog: {arguments.folder} is not a folder")
        paths = list(walk_photos(arguments.folder))
    else:
        paths = read_paths_file(arguments.paths_from)
    # Workers may run elsewhere: absolute paths name the same files on a shared file system.
    paths = [os.path.abspath(path) for path in paths]

    from distributed import Client
    if arguments.scheduler is not None:
        with Client(arguments.scheduler, timeout=arguments.timeout) as client:
            write_catalog(client, paths, arguments.output)
    else:
        with local_cluster(arguments.local_workers) as cluster, \
                Client(cluster, timeout=arguments.timeout) as client:
            write_catalog(client, paths, arguments.output)
    print(f"dask_catalog: {len(paths)} photos catalogued in {arguments.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
