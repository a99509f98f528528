#pragma once

// `velto-md --front ...`: runs the application's Markdown-to-HTML front end instead of the bare
// engine. Answers the process exit code.
int runFrontMode(int argc, char **argv);
