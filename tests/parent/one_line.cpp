// A program of the parent project's own, beside rocket.

int main()
{
    return 0;
}
