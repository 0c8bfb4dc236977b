#!/usr/bin/python3
# A login dialog of another program for the end-to-end tests: a name field, then a password
# field, in GTK 3, which shows both to the accessibility bus. Its window class is
# "Logindialog"; it closes on Escape.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("logindialog")  # before GTK starts: it names the window class after it
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="登录")
grid = Gtk.Grid(column_spacing=8, row_spacing=8, margin=16)
name = Gtk.Entry()
password = Gtk.Entry(visibility=False, input_purpose=Gtk.InputPurpose.PASSWORD)
for row, (label, entry) in enumerate((("用户名", name), ("密码", password))):
    grid.attach(Gtk.Label(label=label, xalign=1), 0, row, 1, 1)
    grid.attach(entry, 1, row, 1, 1)
window.add(grid)
window.connect("destroy", Gtk.main_quit)
window.connect("key-press-event",
               lambda _w, e: e.keyval == 0xff1b and window.destroy())  # Escape
window.show_all()
name.grab_focus()
Gtk.main()
