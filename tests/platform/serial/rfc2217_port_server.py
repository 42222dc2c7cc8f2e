"""An RFC 2217 server built from python3-serial's PortManager, for checking our network serial
device against an implementation we did not write.

The port behind it is pyserial's loop:// port (every byte written comes back), with CTS and DSR
driven from standard input ("cts on", "dsr off", ...). Standard output says what the client
did: "port N" once listening, "settings BAUD SIZE PARITY STOP rtscts=BOOL" on every change,
"dtr on|off", "purge input", "purge output", "client gone".
"""

import socket
import sys
import threading

import serial
import serial.rfc2217
from serial.urlhandler.protocol_loop import Serial as LoopSerial


def say(line):
    print(line, flush=True)


class TestPort(LoopSerial):
    """A loop-back port whose modem lines the test sets."""

    test_cts = True
    test_dsr = True

    @property
    def cts(self):
        return self.test_cts

    @property
    def dsr(self):
        return self.test_dsr

    def _reconfigure_port(self):
        super()._reconfigure_port()
        say("settings {} {} {} {} rtscts={}".format(
            self.baudrate, self.bytesize, self.parity, self.stopbits, self.rtscts))

    def _update_dtr_state(self):
        super()._update_dtr_state()
        say("dtr " + ("on" if self._dtr_state else "off"))

    def reset_input_buffer(self):
        super().reset_input_buffer()
        say("purge input")

    def reset_output_buffer(self):
        super().reset_output_buffer()
        say("purge output")


class Connection:
    """What PortManager writes through: the client's socket, one writer at a time."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve_port_to_client(port, manager, connection, alive):
    while alive.is_set():
        data = port.read(port.in_waiting or 1)
        if data:
            try:
                connection.write(b"".join(manager.escape(data)))
            except OSError:
                return


def serve_client(port, sock, managers):
    connection = Connection(sock)
    manager = serial.rfc2217.PortManager(port, connection)
    managers.append(manager)
    alive = threading.Event()
    alive.set()
    writer = threading.Thread(target=serve_port_to_client, args=(port, manager, connection, alive), daemon=True)
    writer.start()
    try:
        while True:
            data = sock.recv(1024)
            if not data:
                break
            for byte in manager.filter(data):
                port.write(byte)
    except OSError:
        pass
    alive.clear()
    managers.remove(manager)
    sock.close()
    say("client gone")


def read_controls(port, managers):
    for line in sys.stdin:
        words = line.split()
        if len(words) == 2 and words[0] in ("cts", "dsr") and words[1] in ("on", "off"):
            setattr(port, "test_" + words[0], words[1] == "on")
            for manager in list(managers):
                manager.check_modem_lines()
            say(" ".join(words))


def main():
    port = TestPort("loop://", timeout=0.05)
    managers = []
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    threading.Thread(target=read_controls, args=(port, managers), daemon=True).start()
    say("port {}".format(listener.getsockname()[1]))
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        serve_client(port, sock, managers)


if __name__ == "__main__":
    main()
