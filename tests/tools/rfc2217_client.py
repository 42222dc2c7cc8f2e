"""python3-serial's rfc2217:// client, driven line by line from standard input, for checking
cnc-sim against an implementation we did not write.

Usage: rfc2217_client.py URL. Opens the port with the program's line settings (38400 baud,
7 data bits, even parity, 2 stop bits, RTS/CTS) and says "open". Then, per input line:
  lines            -> "lines cts=0|1 dsr=0|1"
  wait LINE 0|1    -> "LINE 0|1" once the line is in that state, "timeout" after 10 s
  write HEX        -> writes the bytes, "written"
  read N           -> "read HEX" with up to N bytes (10 s at most)
  purge            -> "purged" once the server has confirmed the purge
  quit
"""

import sys
import time

import serial


def say(line):
    print(line, flush=True)


def main():
    port = serial.serial_for_url(sys.argv[1], baudrate=38400, bytesize=7, parity="E", stopbits=2,
                                 rtscts=True, timeout=10)
    say("open")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "lines":
            say("lines cts={:d} dsr={:d}".format(port.cts, port.dsr))
        elif words[0] == "wait":
            wanted = words[2] == "1"
            deadline = time.monotonic() + 10
            while getattr(port, words[1]) != wanted and time.monotonic() < deadline:
                time.sleep(0.01)
            say("{} {}".format(words[1], words[2]) if getattr(port, words[1]) == wanted else "timeout")
        elif words[0] == "write":
            port.write(bytes.fromhex("".join(words[1:])))
            say("written")
        elif words[0] == "read":
            say("read " + port.read(int(words[1])).hex())
        elif words[0] == "purge":
            port.reset_input_buffer()
            say("purged")
        elif words[0] == "quit":
            break
    port.close()


if __name__ == "__main__":
    main()
