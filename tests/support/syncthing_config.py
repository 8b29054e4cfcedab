#!/usr/bin/env python3
"""Edits the config.xml that `syncthing generate` made, before Syncthing first starts, so that the
instance speaks only to the other instances on the loopback: no discovery, relays, NAT, STUN,
usage or crash reports, or upgrades, and every address 127.0.0.1.

Arguments: config.xml, own listening port, GUI port, API key, the other devices as
"ID@port,ID@port,...", folder ID, folder path, file watcher delay in seconds."""
import copy
import sys
import xml.etree.ElementTree as ET

(config_path, listen_port, gui_port, api_key, others,
 folder_id, folder_path, watch_delay) = sys.argv[1:]
others = [other.split("@") for other in others.split(",")]

tree = ET.parse(config_path)
root = tree.getroot()
own = root.find("device")
own_id = own.get("id")


def set_text(parent, tag, text):
    element = parent.find(tag)
    if element is None:
        element = ET.SubElement(parent, tag)
    element.text = text


options = root.find("options")
for tag in list(options.findall("listenAddress")):
    options.remove(tag)
for tag, text in [
    ("listenAddress", "tcp://127.0.0.1:" + listen_port),
    ("globalAnnounceServer", ""),
    ("globalAnnounceEnabled", "false"),
    ("localAnnounceEnabled", "false"),
    ("relaysEnabled", "false"),
    ("natEnabled", "false"),
    ("startBrowser", "false"),
    ("urAccepted", "-1"),
    ("urURL", "http://127.0.0.1:9/"),
    ("urInitialDelayS", "86400"),
    ("autoUpgradeIntervalH", "0"),
    ("releasesURL", "http://127.0.0.1:9/"),
    ("crashReportingEnabled", "false"),
    ("crashReportingURL", "http://127.0.0.1:9/"),
    ("stunKeepaliveStartS", "0"),
    ("stunKeepaliveMinS", "0"),
    ("stunServer", ""),
    ("announceLANAddresses", "false"),
    ("reconnectionIntervalS", "1"),
    ("setLowPriority", "false"),
]:
    set_text(options, tag, text)

gui = root.find("gui")
set_text(gui, "address", "127.0.0.1:" + gui_port)
set_text(gui, "apikey", api_key)

set_text(own, "address", "tcp://127.0.0.1:" + listen_port)
for other_id, other_port in others:
    other = ET.SubElement(root, "device", {"id": other_id, "name": "other", "compression": "metadata",
                                           "introducer": "false"})
    ET.SubElement(other, "address").text = "tcp://127.0.0.1:" + other_port

# The folder as Syncthing would add it: its defaults (among them up to 10 conflict copies kept),
# shared with the other device.
folder = copy.deepcopy(root.find("defaults/folder"))
folder.attrib.update({"id": folder_id, "label": folder_id, "path": folder_path,
                      "fsWatcherEnabled": "true", "fsWatcherDelayS": watch_delay})
for device in list(folder.findall("device")):
    folder.remove(device)
for device_id in [own_id] + [other_id for other_id, _ in others]:
    folder.insert(0, ET.Element("device", {"id": device_id, "introducedBy": ""}))
root.insert(0, folder)

tree.write(config_path)
