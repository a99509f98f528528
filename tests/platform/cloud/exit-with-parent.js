// Loaded before pouchdb-server (node --require): the server ends when the test program's end of
// its standard input closes, so a test program that dies never leaves a server behind.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();

// The test program learns from this process itself that its server listens, and on which port:
// another program's server answering on the same port must never pass for this one. A port that
// is taken ends the process (pouchdb-server would only log it and stay up, serving nothing).
const net = require('net');
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  this.once('listening', () => {
    const address = this.address();
    if (address && typeof address === 'object')
      process.stdout.write('velto-couch-peer listening ' + address.port + '\n');
  });
  this.once('error', (error) => {
    if (error && error.code === 'EADDRINUSE') {
      process.stdout.write('velto-couch-peer port taken\n');
      process.exit(98);
    }
  });
  return listen.apply(this, args);
};
