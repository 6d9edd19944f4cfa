// A loadable library that is no item plug-in: it has none of the three exports.

extern "C" __attribute__((visibility("default"))) int zr_not_a_plugin(void)
{
    return 42;
}
