// Entry point of the dedicated server.
#include "gStartup.h"

int main(int argc, char **argv)
{
    return sg_Main(argc, argv);
}
