// A library in the line diff library's place that lacks its export.
extern "C" __attribute__((visibility("default"))) int NotCompare()
{
    return 0;
}
