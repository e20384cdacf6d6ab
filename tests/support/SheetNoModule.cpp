// A shared library that is no add-in: the spreadsheet host must refuse it.

extern "C" __attribute__((visibility("default"))) int SheetNoModule_Nothing()
{
    return 0;
}
