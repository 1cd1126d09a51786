/*
 * Passes the command line on and returns program_main's result as exit code.
 */
#include "program/Program.h"

int main(int argc, char** argv)
{
    return application::program_main(argc, argv);
}
