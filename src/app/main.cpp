/*
 * Entry point that hands its arguments to run_application and returns that function's exit code.
 */
#include "app/run_application.hpp"

int main(int argc, char** argv) { return ordanex::run_application(argc, argv); }
