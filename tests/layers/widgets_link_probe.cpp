// One call into Qt Widgets, declared here instead of included, so that the probe compiles in the place of any
// library and only its link shows whether the library brings Qt Widgets with it.
class QApplication {
public:
    static void beep();
};

int main()
{
    QApplication::beep();
    return 0;
}
