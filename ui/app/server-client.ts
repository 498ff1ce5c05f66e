// The account server's client as the start-up uses it, and the one it has while no account
// client exists.

/** The account server's client as the start-up uses it. */
export interface ServerClient {
  readonly baseUrl: string;
  signedIn(): boolean;
  /** One refresh of the account state. */
  refresh(): Promise<void>;
  onStateChange(listener: () => void): void;
}

/**
 * The client while no account client exists: never signed in, so the account's stores answer
 * "unauthorized" and a server plan in the page address asks the user to sign in.
 */
export class SignedOutServerClient implements ServerClient {
  constructor(readonly baseUrl: string) {}
  signedIn(): boolean {
    return false;
  }
  async refresh(): Promise<void> {}
  onStateChange(_listener: () => void): void {}
}
