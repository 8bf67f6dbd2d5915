#!/usr/bin/env python3
"""A TCP relay on loopback whose connections share one rate: what the server sends back to all of
them together goes through one token bucket, as through one link of that speed.

usage: rate_relay.py UPSTREAM_PORT BYTES_PER_SECOND PORT_FILE

Listens on 127.0.0.1 at a free port, written to PORT_FILE once it listens, and relays every
connection to 127.0.0.1:UPSTREAM_PORT. Requests go up unlimited; answers come down at most
BYTES_PER_SECOND in all. SIGUSR1 lifts the cap (for setting up), SIGUSR2 sets it again; SIGTERM
ends the relay.
"""
import asyncio
import os
import signal
import sys
import time

BLOCK = 16 << 10


class Bucket:
    def __init__(self, rate):
        self.rate = rate
        self.capped = True
        self.tokens = 0.0
        self.stamp = time.monotonic()
        self.lock = asyncio.Lock()

    async def take(self, n):
        # One taker at a time, in arrival order: connections share the link fairly.
        async with self.lock:
            while self.capped:
                now = time.monotonic()
                # At most a twentieth of a second saved up: a link has no store of speed.
                self.tokens = min(self.tokens + (now - self.stamp) * self.rate, max(n, self.rate / 20))
                self.stamp = now
                if self.tokens >= n:
                    self.tokens -= n
                    return
                await asyncio.sleep((n - self.tokens) / self.rate)


async def pump(reader, writer, bucket=None):
    try:
        while True:
            data = await reader.read(BLOCK)
            if not data:
                break
            if bucket is not None:
                await bucket.take(len(data))
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


async def main():
    upstream, rate, port_file = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    bucket = Bucket(rate)

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer, bucket))

    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    loop.add_signal_handler(signal.SIGUSR1, lambda: setattr(bucket, "capped", False))
    loop.add_signal_handler(signal.SIGUSR2, lambda: setattr(bucket, "capped", True))
    server = await asyncio.start_server(relay, "127.0.0.1", 0, backlog=256)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.replace(port_file + ".tmp", port_file)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
