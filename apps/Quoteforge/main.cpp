// Hands the command line to QuoteforgeMain and returns its exit code.
int QuoteforgeMain(int argc, char** argv);

int main(int argc, char** argv)
{
    return QuoteforgeMain(argc, argv);
}
