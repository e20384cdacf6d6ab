// Hands the process arguments to DrovaneMain and returns its result as the exit code.
int DrovaneMain(int argc, char** argv);

int main(int argc, char** argv)
{
    return DrovaneMain(argc, argv);
}
