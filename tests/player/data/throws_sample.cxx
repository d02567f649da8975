// Raises a script exception in the middle of its second block.
int frames = 0;
void processSample(array<double>& ioSample)
{
    frames++;
    if (frames == 80) {
        array<double> empty;
        empty[1] = 0;
    }
    ioSample[0] = ioSample[0] * 2;
}
