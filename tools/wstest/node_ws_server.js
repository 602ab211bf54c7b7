// A WebSocket server built on Debian's node-ws, for interop tests of our client.
//
//   node node_ws_server.js [--tls <cert.pem> <key.pem>]
//
// Listens on a free loopback port and prints "listening <port>". Every message is echoed,
// except text commands:
//   cmd:fragments:<count>:<size>  a binary message in <count> fragments of <size> bytes, with a
//                                 ping "mid" after the first fragment
//   cmd:big:<size>                one binary frame of <size> bytes
//   cmd:ping:<payload>            a ping; its pong is confirmed with the text "pong:<payload>"
//   cmd:close:<code>:<reason>     a close frame
// It prints "closed <code> <reason>" when a client's connection closes, and "error <message>"
// when node-ws refuses what a client sent. Byte i of generated payloads is i % 251.
'use strict';

let WebSocketServer;
try {
  ({ WebSocketServer } = require('ws'));
} catch (e) {
  ({ WebSocketServer } = require('/usr/share/nodejs/ws'));
}
const fs = require('fs');
const http = require('http');
const https = require('https');

function pattern(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = i % 251;
  return bytes;
}

const args = process.argv.slice(2);
let server;
if (args[0] === '--tls') {
  server = https.createServer({ cert: fs.readFileSync(args[1]), key: fs.readFileSync(args[2]) });
} else {
  server = http.createServer();
}
const wss = new WebSocketServer({ server, maxPayload: 256 * 1024 * 1024 });

wss.on('connection', (socket) => {
  socket.on('error', (e) => console.log(`error ${e.message}`));
  socket.on('close', (code, reason) => console.log(`closed ${code} ${reason.toString()}`));
  socket.on('message', (data, isBinary) => {
    const text = isBinary ? '' : data.toString();
    if (!text.startsWith('cmd:')) {
      socket.send(data, { binary: isBinary });
      return;
    }
    const parts = text.split(':');
    switch (parts[1]) {
      case 'fragments': {
        const count = Number(parts[2]);
        const whole = pattern(count * Number(parts[3]));
        const size = Number(parts[3]);
        for (let i = 0; i < count; i++) {
          socket.send(whole.subarray(i * size, (i + 1) * size), { binary: true, fin: i === count - 1 });
          if (i === 0) socket.ping('mid');
        }
        break;
      }
      case 'big':
        socket.send(pattern(Number(parts[2])), { binary: true });
        break;
      case 'ping': {
        const payload = parts.slice(2).join(':');
        socket.once('pong', (data) => socket.send(`pong:${data.toString()}`));
        socket.ping(payload);
        break;
      }
      case 'close':
        socket.close(Number(parts[2]), parts.slice(3).join(':'));
        break;
      default:
        socket.send(`unknown command ${parts[1]}`);
    }
  });
});

server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
