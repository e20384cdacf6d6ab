// Entry point that passes arguments and exit code through DVRelay_Main.
int DVRelay_Main(int argc, char** argv);

int main(int argc, char** argv)
{
    return DVRelay_Main(argc, argv);
}
