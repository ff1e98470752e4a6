#!/usr/bin/env python3
"""Writes the manifests package managers take a release by, with the
release's hashes filled in: a scoop manifest (the zips) and a winget
manifest set (the installer packages, and the zips as portable), for every
Windows release file found in the given build folders (the build names its
own; name both to describe both). The project publishes nothing anywhere:
RELEASE_URL is the address whoever publishes the releases puts them under,
each version's files in RELEASE_URL/VERSION/ (LICENSE.txt among them), and
RELEASE_URL/latest.json, which names the newest version: what scoop reads
for newer versions. Written beside the manifests, it replaces the one
published with each release.

usage: package_manifests.py --version X.Y.Z.W --release-url URL --out DIR BUILD_DIR...
"""

import argparse
import hashlib
import json
import os
import subprocess

PROGRAMS = ("quipcast.exe", "quipcast32.exe", "quipcatch.exe")
DESCRIPTION = "Sends short texts to a popup receiver"
# Under the releases' address: {"version": the newest}. An index of the
# version folders would do only where it listed them newest last, which a
# web server's listing, by name (0.0.1.10 before 0.0.1.9), does not.
LATEST = "latest.json"
PUBLISHER = "The Quipcast developers"
IDENTIFIER = "Quipcast.Quipcast"
MANIFEST_VERSION = "1.6.0"
# Each release file's architecture, by the end of its name.
ZIPS = {"win64": ("64bit", "x64"), "win32": ("32bit", "x86")}
PACKAGES = {"x64": "x64", "x86": "x86"}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as released:
        for block in iter(lambda: released.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def package_properties(package):
    exported = subprocess.run(["msiinfo", "export", package, "Property"], capture_output=True,
                              text=True, check=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in exported.splitlines()[3:])


def release_name(version, kind):
    return "quipcast-%s-%s%s" % (version, kind, ".zip" if kind in ZIPS else ".msi")


def release_files(version, folders):
    """{kind: path} of the release files in the build folders."""
    found = {}
    for folder in folders:
        for kind in list(ZIPS) + list(PACKAGES):
            path = os.path.join(folder, release_name(version, kind))
            if os.path.exists(path):
                found[kind] = path
    return found


def scoop_manifest(version, url, files):
    """Scoop's manifest: the zips, and how scoop finds and takes a newer
    version by itself (checkver reads the newest version from the file that
    names it, under the releases' address; autoupdate names its zips, their
    hashes in the .sha256 files beside them)."""
    architectures, updates = {}, {}
    for kind, (scoop_name, _) in ZIPS.items():
        if kind in files:
            name = os.path.basename(files[kind])
            architectures[scoop_name] = {"url": "%s/%s/%s" % (url, version, name),
                                         "hash": sha256(files[kind]),
                                         "extract_dir": name[:-len(".zip")]}
            newer = release_name("$version", kind)
            updates[scoop_name] = {"url": "%s/$version/%s" % (url, newer),
                                   "extract_dir": newer[:-len(".zip")]}
    return {"version": version, "description": DESCRIPTION, "homepage": url, "license": "MIT",
            "architecture": architectures, "bin": ["bin\\" + p for p in PROGRAMS],
            "checkver": {"url": "%s/%s" % (url, LATEST), "jsonpath": "$.version"},
            "autoupdate": {"architecture": updates, "hash": {"url": "$url.sha256"}}}


def winget_installers(version, url, files):
    lines = ["PackageIdentifier: " + IDENTIFIER, "PackageVersion: " + version, "Commands:"]
    lines += ["- " + program[:-len(".exe")] for program in PROGRAMS]
    lines += ["Installers:"]
    for kind, architecture in PACKAGES.items():
        if kind not in files:
            continue
        codes = package_properties(files[kind])
        lines += ["- Architecture: " + architecture,
                  "  InstallerType: wix",
                  "  Scope: machine",
                  "  InstallerUrl: %s/%s/%s" % (url, version, os.path.basename(files[kind])),
                  "  InstallerSha256: " + sha256(files[kind]).upper(),
                  "  ProductCode: '%s'" % codes["ProductCode"],
                  "  UpgradeBehavior: install",
                  "  AppsAndFeaturesEntries:",
                  "  - DisplayVersion: " + codes["ProductVersion"],
                  "    ProductCode: '%s'" % codes["ProductCode"],
                  "    UpgradeCode: '%s'" % codes["UpgradeCode"]]
    for kind, (_, architecture) in ZIPS.items():
        if kind not in files:
            continue
        name = os.path.basename(files[kind])
        lines += ["- Architecture: " + architecture,
                  "  InstallerType: zip",
                  "  NestedInstallerType: portable",
                  "  NestedInstallerFiles:"]
        for program in PROGRAMS:
            lines += ["  - RelativeFilePath: %s\\bin\\%s" % (name[:-len(".zip")], program),
                      "    PortableCommandAlias: " + program[:-len(".exe")]]
        lines += ["  InstallerUrl: %s/%s/%s" % (url, version, name),
                  "  InstallerSha256: " + sha256(files[kind]).upper()]
    return lines + ["ManifestType: installer", "ManifestVersion: " + MANIFEST_VERSION]


def winget_manifests(version, url, files):
    """{file name: its lines}: the version, installer and locale manifests."""
    return {
        IDENTIFIER + ".yaml": ["PackageIdentifier: " + IDENTIFIER, "PackageVersion: " + version,
                               "DefaultLocale: en-US", "ManifestType: version",
                               "ManifestVersion: " + MANIFEST_VERSION],
        IDENTIFIER + ".installer.yaml": winget_installers(version, url, files),
        IDENTIFIER + ".locale.en-US.yaml": [
            "PackageIdentifier: " + IDENTIFIER, "PackageVersion: " + version,
            "PackageLocale: en-US", "Publisher: " + PUBLISHER, "PublisherUrl: " + url,
            "PackageName: Quipcast", "PackageUrl: " + url, "License: MIT",
            "LicenseUrl: %s/%s/LICENSE.txt" % (url, version),
            "ShortDescription: " + DESCRIPTION, "ManifestType: defaultLocale",
            "ManifestVersion: " + MANIFEST_VERSION],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--release-url", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    url = options.release_url.rstrip("/")
    files = release_files(options.version, options.folders)
    os.makedirs(options.out, exist_ok=True)
    with open(os.path.join(options.out, "quipcast.json"), "w") as scoop:
        json.dump(scoop_manifest(options.version, url, files), scoop, indent=2)
        scoop.write("\n")
    with open(os.path.join(options.out, LATEST), "w") as latest:
        json.dump({"version": options.version}, latest)
        latest.write("\n")
    winget = os.path.join(options.out, "winget", "manifests", "q", "Quipcast", "Quipcast",
                          options.version)
    os.makedirs(winget, exist_ok=True)
    for name, lines in winget_manifests(options.version, url, files).items():
        with open(os.path.join(winget, name), "w") as manifest:
            manifest.write("# Made by the build from the release's own files.\n")
            manifest.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
