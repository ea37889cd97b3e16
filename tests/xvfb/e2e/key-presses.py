#!/usr/bin/env python3
# Prints "press" for every press of a key that the X server takes from its
# keyboard, its own auto-repeats among them, until it is killed; "recording"
# comes first, once the server records. A script counts the lines to wait
# for a held key to repeat (the server repeats a key whose release it never
# got). Uses the RECORD extension, which sees the events before any client.
#
# usage: key-presses.py KEY_NAME   (e.g. Return)
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class Range8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class Range16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class ExtRange(ctypes.Structure):
    _fields_ = [("ext_major", Range8), ("ext_minor", Range16)]


class XRecordRange(ctypes.Structure):
    _fields_ = [("core_requests", Range8), ("core_replies", Range8), ("ext_requests", ExtRange),
                ("ext_replies", ExtRange), ("delivered_events", Range8), ("device_events", Range8),
                ("errors", Range8), ("client_started", ctypes.c_int), ("client_died", ctypes.c_int)]


class XRecordInterceptData(ctypes.Structure):
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong), ("client_seq", ctypes.c_ulong),
                ("category", ctypes.c_int), ("client_swapped", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("data_len", ctypes.c_ulong)]


Callback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(XRecordInterceptData))
xtst.XRecordAllocRange.restype = ctypes.POINTER(XRecordRange)
xtst.XRecordCreateContext.restype = ctypes.c_ulong
xtst.XRecordCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
                                      ctypes.POINTER(ctypes.POINTER(XRecordRange)), ctypes.c_int]
xtst.XRecordEnableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong, Callback, ctypes.c_void_p]
xtst.XRecordFreeData.argtypes = [ctypes.POINTER(XRecordInterceptData)]

KEY_PRESS = 2
FROM_SERVER, START_OF_DATA = 0, 4
ALL_CLIENTS = 3

# RECORD wants two connections: one to set the context up, one that blocks
# in its delivery.
control = x11.XOpenDisplay(None)
data = x11.XOpenDisplay(None)
if not control or not data:
    sys.exit("cannot open the display")
keycode = x11.XKeysymToKeycode(control, x11.XStringToKeysym(sys.argv[1].encode()))
if not keycode:
    sys.exit("no key " + sys.argv[1])
ranges = xtst.XRecordAllocRange()
ranges.contents.device_events.first = KEY_PRESS
ranges.contents.device_events.last = KEY_PRESS
clients = ctypes.c_ulong(ALL_CLIENTS)
context = xtst.XRecordCreateContext(control, 0, ctypes.byref(clients), 1, ctypes.byref(ranges), 1)
x11.XSync(control, 0)


def seen(_, intercepted):
    d = intercepted.contents
    if d.category == START_OF_DATA:
        print("recording", flush=True)
    elif d.category == FROM_SERVER and d.data_len and d.data[0] & 0x7F == KEY_PRESS and d.data[1] == keycode:
        print("press", flush=True)
    xtst.XRecordFreeData(intercepted)


if not xtst.XRecordEnableContext(data, context, Callback(seen), None):
    sys.exit("cannot record")
