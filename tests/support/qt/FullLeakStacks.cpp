// Full stacks for every allocation, so that the leak checker's allowances for Qt's PDF view and
// poppler (in the widget tests' main) can tell those leaks apart from our own allocations. They
// make allocation about twice as slow, so only the programs that show PDFs link this.
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0:print_suppressions=0";
}
