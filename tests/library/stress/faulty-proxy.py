#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 for the sync stress test: it forwards every connection to the server's
port and, when told, delays what comes back and drops a share of the connections.

Started as `faulty-proxy.py TARGET_PORT SEED`; prints "PORT <n>" on its first line of standard
output. A TARGET_PORT of 0 leaves the server's port to the `target` command, so the proxy can start
while the server does. Commands on standard input, one a line:
  target PORT                    forward from now on to the server's port PORT
  faults DELAY_MS DROP_PERCENT   from now on: each chunk from the server waits up to DELAY_MS, and
                                 DROP_PERCENT of new connections are cut after a random short time
  clear                          no faults
It ends when its standard input closes, so a test that dies never leaves it behind.
"""

import asyncio
import random
import sys

RANDOM = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
FAULTS = {"delay_ms": 0, "drop_percent": 0, "target_port": int(sys.argv[1])}


async def pump(reader, writer, delayed, cut_after):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if delayed and FAULTS["delay_ms"] > 0:
                await asyncio.sleep(RANDOM.uniform(0, FAULTS["delay_ms"]) / 1000.0)
            if cut_after is not None and asyncio.get_running_loop().time() >= cut_after:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass


async def handle(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", FAULTS["target_port"])
    except OSError:
        client_writer.close()
        return
    cut_after = None
    if FAULTS["drop_percent"] > 0 and RANDOM.uniform(0, 100) < FAULTS["drop_percent"]:
        cut_after = asyncio.get_running_loop().time() + RANDOM.uniform(0, 0.3)
    await asyncio.gather(pump(client_reader, server_writer, False, cut_after),
                         pump(server_reader, client_writer, True, cut_after))


async def commands():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        words = line.decode().split()
        if words[:1] == ["target"] and len(words) == 2:
            FAULTS["target_port"] = int(words[1])
        elif words[:1] == ["faults"] and len(words) == 3:
            FAULTS["delay_ms"] = int(words[1])
            FAULTS["drop_percent"] = float(words[2])
        elif words[:1] == ["clear"]:
            FAULTS["delay_ms"] = 0
            FAULTS["drop_percent"] = 0
        print("ok", flush=True)


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await commands()


if __name__ == "__main__":
    asyncio.run(main())
