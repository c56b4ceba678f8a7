package Wendix;

/**
 * The Java side of nivsig: declares the native check and, as a small command-line front
 * end, checks one file.
 *
 * <pre>java -Djava.library.path=DIR Wendix.VerifyFileSignatureJNI FILE [SIGNER]</pre>
 *
 * Prints "Valid: true" or "Valid: false" after the library's own lines and exits with 0
 * for a valid file, 1 otherwise, 2 for wrong usage. Without SIGNER only the signature is
 * checked.
 */
public class VerifyFileSignatureJNI {
    static {
        System.loadLibrary("nivsig");
    }

    public native boolean IsValid(String filePath, String signerName);

    public static void main(String[] args) {
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: Wendix.VerifyFileSignatureJNI FILE [SIGNER]");
            System.exit(2);
        }
        String signerName = args.length == 2 ? args[1] : null;
        boolean valid = new VerifyFileSignatureJNI().IsValid(args[0], signerName);
        System.out.println("Valid: " + valid);
        System.exit(valid ? 0 : 1);
    }
}
