#!/usr/bin/env python3
"""A Qt 5 drag source, as KDE's file managers are one: a 100 x 100 window at X Y whose face offers
FILES.

usage: qt_drag_source.py X Y FILE...

A drag that starts on the window offers the files' file:// URIs (percent-escaped by Qt) among four
types. Prints "ready" once the window is on the screen, "accepted copy" (or another action) when the
window under the pointer says it takes the drop with another action than before, then
"finished copy" when the target took the drop, or "failed" when it did not.
"""
import sys

from PyQt5.QtCore import QMimeData, Qt, QTimer, QUrl
from PyQt5.QtGui import QDrag
from PyQt5.QtWidgets import QApplication, QWidget

ACTIONS = {Qt.CopyAction: "copy", Qt.MoveAction: "move", Qt.LinkAction: "link"}


class Face(QWidget):
    def __init__(self, files):
        super().__init__(None, Qt.X11BypassWindowManagerHint | Qt.FramelessWindowHint)
        self.files = files
        self.pressed = None

    def showEvent(self, _event):
        QTimer.singleShot(0, lambda: print("ready", flush=True))

    def mousePressEvent(self, event):
        if event.button() == Qt.LeftButton:
            self.pressed = event.pos()

    def mouseMoveEvent(self, event):
        if self.pressed is None:
            return
        if (event.pos() - self.pressed).manhattanLength() < QApplication.startDragDistance():
            return
        self.pressed = None
        data = QMimeData()
        data.setUrls([QUrl.fromLocalFile(name) for name in self.files])
        data.setText("\n".join(self.files))
        data.setData("application/x-kde4-urilist", b"")
        drag = QDrag(self)
        drag.setMimeData(data)
        drag.actionChanged.connect(lambda action: print("accepted", ACTIONS.get(action, "none"), flush=True))
        result = drag.exec_(Qt.CopyAction | Qt.MoveAction, Qt.CopyAction)
        if result in ACTIONS:
            print("finished", ACTIONS[result], flush=True)
        else:
            print("failed", flush=True)
        QApplication.quit()


def main():
    app = QApplication(sys.argv[:1])
    face = Face(sys.argv[3:])
    face.setGeometry(int(sys.argv[1]), int(sys.argv[2]), 100, 100)
    face.show()
    app.exec_()


if __name__ == "__main__":
    main()
