// Loaded before pouchdb-server (node --require): the server ends when the test program's end of
// its standard input closes, so a test program that dies never leaves a server behind.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
