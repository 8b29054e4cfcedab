#!/usr/bin/python3
"""Opens a document in a headless LibreOffice for editing, as a user would, and keeps it open.

Usage: open_in_libreoffice.py DOCUMENT PROFILE_DIR
Prints "open" once LibreOffice holds the document, then waits for a line (or the end) on
standard input, closes the document, ends LibreOffice and prints "closed".
"""
import os
import signal
import socket
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, office, deadline):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    url = "uno:socket,host=127.0.0.1,port=%d;urp;StarOffice.ComponentContext" % port
    while True:
        try:
            return resolver.resolve(url)
        except NoConnectException:
            if time.monotonic() > deadline or office.poll() is not None:
                raise
            time.sleep(0.2)


def main():
    document, profile = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    port = free_port()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile), "--headless", "--invisible",
         "--norestore", "--nologo", "--accept=socket,host=127.0.0.1,port=%d;urp;" % port],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    # Ended from outside (a failed test), it ends LibreOffice with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        context = connect(port, office, time.monotonic() + 120)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(document), "_blank", 0, (hidden,))
        print("open", flush=True)
        sys.stdin.readline()
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
        office.wait(timeout=30)
        print("closed", flush=True)
    except BaseException:
        os.killpg(office.pid, signal.SIGKILL)
        office.wait()
        raise

if __name__ == "__main__":
    main()
