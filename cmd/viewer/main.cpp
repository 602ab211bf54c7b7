// The ZVN Viewer's process entry: it only starts the application.
#include "viewerapp/run.h"

int main(int argc, char** argv) { return viewerapp::Run(argc, argv); }
